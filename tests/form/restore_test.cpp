/*
 * Turns the two comma-separated strings of a kept snapshot back into records and checks what is
 * made of them: the labels of the settings that differ, the strings a restore sends, the rows of a
 * list and a filled form. The tests share the strings below and the ModuleNow records parsed from
 * them, so a case differs from the module just where its strings do. The last tests search a list
 * of snapshots, newest first, for an update not yet compared, and check the text that reports the
 * differences.
 */
#include "app/form/restore.h"
#include "app/form/settings_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ovrel::form {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Seven places, each closed by a comma, the last one too: DHCP flag, static address, mask, two
// gateways, two DNS servers.
constexpr const char* network_now = "true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,";
// Fifteen places: monitoring flag, account code, two poll codes, format code, two receiver
// addresses, two receiver host names, two ports, poll hours and minutes, user, password. The host
// names are empty here, but their commas must stay or the ports would be read as host names.
constexpr const char* monitoring_now = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,oldpass,";

// The module as it holds its settings now.
struct ModuleNow {
    network_settings net;
    monitor_settings mon;
    ModuleNow() {
        net.parse(network_now);
        mon.parse(monitoring_now);
    }
    FormValues shown() const {
        FormValues form;
        fill_form(form, mon, net);
        return form;
    }
};

Snapshot snapshot_with(std::string network, std::string monitoring, SnapshotReason why = SnapshotReason::read_out) {
    Snapshot snapshot;
    snapshot.why = why;
    snapshot.serial = "QV24000123";
    snapshot.firmware = "QV-2.4.1";
    snapshot.network_string = std::move(network);
    snapshot.monitoring_string = std::move(monitoring);
    return snapshot;
}

// What differs is named by the label messages use, once per field, and never
// with a value; the line end the link kept on a string is no difference.
TEST(RestoreDifferences, NameEachSettingThatDiffersOnce) {
    const struct {
        const char* name;
        std::string network;
        std::string monitoring;
        std::vector<std::string> labels;
    } cases[] = {
        {"the same strings", network_now, monitoring_now, {}},
        {"the same with the link's line ends",
         std::string(network_now) + "\r\n",
         std::string(monitoring_now) + "\r\n",
         {}},
        {"DHCP and a DNS server",
         "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.9,10.0.0.3,",
         monitoring_now,
         {"DHCP Enable", "Primary DNS"}},
        {"the receiver password",
         network_now,
         "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,Secret77,",
         {"Password"}},
        {"a receiver's address and host name are one field",
         network_now,
         "true,1234,801,802,1,0.0.0.0,10.0.0.8,rx.example.com,,3000,3001,24,0,station,oldpass,",
         {"Primary Monitor IP"}},
        {"both groups, in the strings' order",
         "true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.4,",
         "false,1234,801,802,2,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,oldpass,",
         {"Secondary DNS", "Enable CID Monitoring", "Reporting format"}},
    };
    const ModuleNow module;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> labels =
            restore_differences(snapshot_with(c.network, c.monitoring), module.net, module.mon);
        // Compares order as well as content: in the last case the format code goes from 1 to 2, in
        // the fifth place, and its label follows that of the monitoring flag in the first.
        EXPECT_EQ(labels, c.labels);
        for (const std::string& label : labels) EXPECT_EQ(label.find("Secret77"), std::string::npos);
    }
}

// A snapshot's strings come back from its records byte for byte, a value
// the module's reader cleans away included: that is what a restore sends.
TEST(RestoreRecords, GiveTheSnapshotStringsBackByteForByte) {
    const std::string network = "false, 10.0.0.5 ,255.255.255.0,10.0.0.1,,10.0.0.2,10.0.0.3,";
    // The literal is split after \xe4 because a hex escape takes in every hex digit behind it, and
    // the 4 would become part of it. In the password the next letter is s, which is no hex digit,
    // so no split is needed.
    const std::string monitoring =
        "true,12\xe4"
        "4,801,802,1,10.0.0.7,,,rx2.example.com,3000,3001,24,0,station,p\xe4ss,";
    const SnapshotRecords records = records_of(snapshot_with(network + "\r\n", monitoring + "\r\n"));
    EXPECT_EQ(records.net.get_string(), network);
    EXPECT_EQ(records.mon.get_string(), monitoring);
}

TEST(RestoreRows, KeepTheStoreOrderAndCountTheDifferences) {
    const ModuleNow module;
    store::StoredSnapshot newer{7, "2026-12-19T20:33:57Z", "before update", "1.4.0",
                                snapshot_with(network_now, monitoring_now, SnapshotReason::before_update)};
    // A firmware version unlike the other snapshot's is shown in the row but is no setting, so
    // this row still counts 0 differences.
    newer.snapshot.firmware = "QV-2.5.0";
    const store::StoredSnapshot older{
        3, "2026-12-18T08:00:00Z", "read-out", "1.3.0",
        snapshot_with("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.9,10.0.0.3,",
                      "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,Secret77,")};

    const std::vector<RestoreRow> rows = restore_rows({newer, older}, module.net, module.mon);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 7);
    EXPECT_EQ(rows[0].taken_at, "2026-12-19T20:33:57Z");
    EXPECT_EQ(rows[0].why, "before update");
    EXPECT_EQ(rows[0].firmware, "QV-2.5.0");
    EXPECT_EQ(rows[0].differing, 0u);
    EXPECT_EQ(rows[1].id, 3);
    EXPECT_EQ(rows[1].why, "read-out");
    EXPECT_EQ(rows[1].differing, 3u);  // DHCP, Primary DNS, Password
    EXPECT_THAT(restore_rows({}, module.net, module.mon), IsEmpty());
}

// The form shows the snapshot's settings; the keys that changed are those
// whose value differs from what the form showed, the password's included.
TEST(RestoredForm, ShowsTheSnapshotAndNamesTheChangedKeys) {
    const ModuleNow module;
    const RestoredForm restored =
        restored_form(snapshot_with("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.9,10.0.0.3,\r\n",
                                    "true,1234,801,802,2,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,newpass9,\r\n"),
                      module.shown());
    EXPECT_FALSE(restored.form.dhcp);
    EXPECT_EQ(restored.form.primaryDNS, "10.0.0.9");
    EXPECT_EQ(restored.form.monitorFormat, "PATRIOT LS30");
    // The line end of the string follows the last comma, and must not end up in the password.
    EXPECT_EQ(restored.form.monitorPass, "newpass9");
    EXPECT_THAT(restored.changed, ElementsAre("dhcp", "primaryDNS", "monitorFormat", "monitorPass"));

    const RestoredForm same = restored_form(snapshot_with(network_now, monitoring_now), module.shown());
    EXPECT_EQ(same.form, module.shown());
    EXPECT_THAT(same.changed, IsEmpty());
}

// The read-out after an update is compared with the snapshot taken before
// it, once: a read-out kept since then means it was compared already.
TEST(UnseenUpdate, IsTheNewestBeforeUpdateWithNoReadOutSince) {
    // The search goes from the newest snapshot back. A read-out met first ends it without a
    // result; "before save" and a reason the program does not know are passed over. So "before
    // save", "before update" gives 9, the id of the second entry, and "read-out", "before update",
    // "read-out" gives nothing.
    const struct {
        const char* name;
        std::vector<const char*> reasons;  // newest first; ids count down from 10
        std::optional<std::int64_t> found;
    } cases[] = {
        {"no snapshot", {}, std::nullopt},
        {"only read-outs", {"read-out", "read-out"}, std::nullopt},
        {"an update after the last read-out", {"before update", "read-out"}, 10},
        {"a save before the update", {"before update", "before save", "read-out"}, 10},
        {"the read-out after the update kept", {"read-out", "before update", "read-out"}, std::nullopt},
        {"a save after the update, no read-out yet", {"before save", "before update"}, 9},
        {"two updates in a row", {"before update", "before update", "read-out"}, 10},
        {"a reason this program does not know", {"restore", "before update"}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<store::StoredSnapshot> snapshots;
        std::int64_t id = 10;
        // id-- hands out the value before lowering it, so the first entry gets 10. The empty
        // snapshot at the end is the same in every entry, which leaves the reason text to decide
        // the result.
        for (const char* why : c.reasons) snapshots.push_back({id--, "2026-12-19T20:33:57Z", why, "1.4.0", {}});
        const auto found = unseen_update(snapshots);
        // Stops the test before *c.found is read when one side has a value and the other has none.
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (found) {
            EXPECT_EQ(found->id, *c.found);
        }
    }
}

TEST(UpdateChangedMessage, ListsTheLabelsOnePerLine) {
    EXPECT_EQ(update_changed_message({"Primary DNS", "Password"}),
              "The module's settings differ from those it held before its firmware update:\n"
              "Primary DNS\nPassword\n"
              "Restore the settings it held before the update?\n");
}

}  // namespace
}  // namespace ovrel::form
