// The fields that differ between two snapshots, as the form shows them, and
// the receiver password only as changed.
#include "app/form/snapshot_changes.h"

#include <gtest/gtest.h>

namespace ovrel::form {
namespace {

// Takes each settings string without its line ending and adds the newline here, so an empty
// argument gives a string holding just "\n".
Snapshot snapshot(std::string network, std::string monitoring) {
    Snapshot s;
    s.network_string = std::move(network) + "\n";
    s.monitoring_string = std::move(monitoring) + "\n";
    return s;
}

const std::string network = "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,";
// Fifteen fields, each closed by a comma: position 0 is the flag, 7 and 8 are empty, 9 is 3000 and
// 14 is the password.
const std::string monitoring = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,s3cret-pass,";

TEST(SnapshotChanges, NamesEachChangedFieldByItsLabel) {
    const Snapshot before = snapshot(network, monitoring);
    EXPECT_TRUE(changed_fields(before, before).empty());

    // Differs in four places: network positions 0 and 5, then monitoring positions 9 and 14. The
    // changes are expected in that order.
    const Snapshot after = snapshot("true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.9,10.0.0.3,",
                                    "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,4000,3001,24,0,station,other-pass,");
    const std::vector<FieldChange> changes = changed_fields(before, after);
    std::vector<std::string> labels;
    labels.reserve(changes.size());
    for (const FieldChange& c : changes) labels.push_back(c.label);
    // Has to stop the test on a wrong count, because the lines below index up to changes[3].
    ASSERT_EQ(changes.size(), 4u) << ::testing::PrintToString(labels);
    EXPECT_EQ(changes[0].before, "off");
    EXPECT_EQ(changes[0].after, "on");
    EXPECT_EQ(changes[1].before, "10.0.0.2");
    EXPECT_EQ(changes[1].after, "10.0.0.9");
    EXPECT_EQ(changes[2].after, "4000");
    const FieldChange& password = changes[3];
    EXPECT_TRUE(password.secret);
    // The joined text is empty only if both sides are.
    EXPECT_EQ(password.before + password.after, "") << "the receiver password is never shown";
    for (const FieldChange& c : changes) {
        // Both the old and the new password contain "pass", so either one showing up under any
        // label fails here.
        EXPECT_EQ((c.before + c.after).find("pass"), std::string::npos) << c.label;
        EXPECT_FALSE(c.label.empty());
    }
}

TEST(SnapshotChanges, StringsThatAreNotSettingsStringsChangeNothing) {
    const Snapshot whole = snapshot(network, monitoring);
    // The last two snapshots share one intact string with the whole one and spoil the other: "ERR"
    // has no commas, and "true,1," stops after two fields. Both directions are checked.
    for (const Snapshot& broken : {snapshot("", ""), snapshot("ERR", monitoring), snapshot(network, "true,1,")}) {
        EXPECT_TRUE(changed_fields(whole, broken).empty());
        EXPECT_TRUE(changed_fields(broken, whole).empty());
    }
}

}  // namespace
}  // namespace ovrel::form
