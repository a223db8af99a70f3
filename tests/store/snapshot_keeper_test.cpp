// The keeper's look for the snapshot before a module's last update: found
// until the next read-out of that module is kept, so that the window
// compares the read-out after an update once.
#include "app/services/snapshot_keeper.h"
#include "tests/store/store_test_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel {
namespace {

using store::test::sample_snapshot;

Snapshot taken(SnapshotReason why, std::string network = sample_snapshot().network_string,
               std::string serial = "QV24000123") {
    Snapshot snapshot = sample_snapshot(std::move(serial));
    snapshot.why = why;
    snapshot.network_string = std::move(network);
    return snapshot;
}

TEST(SnapshotKeeper, TheSnapshotBeforeAnUpdateIsFoundUntilTheNextReadOut) {
    ovrel::test::TempDir dir("keeper");
    std::vector<std::string> told;
    SnapshotKeeper keeper(dir.path(), [&](const std::string& text) { told.push_back(text); });

    EXPECT_FALSE(keeper.before_update("QV24000123")) << "an empty store";
    keeper.keep(taken(SnapshotReason::read_out));
    EXPECT_FALSE(keeper.before_update("QV24000123")) << "only a read-out";

    const std::string before = "true,,,,,,,\n";
    keeper.keep(taken(SnapshotReason::before_save));
    keeper.keep(taken(SnapshotReason::before_update, before));
    const auto found = keeper.before_update("QV24000123");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->why, SnapshotReason::before_update);
    EXPECT_EQ(found->network_string, before);
    EXPECT_EQ(found->monitoring_string, sample_snapshot().monitoring_string);
    EXPECT_FALSE(keeper.before_update("QV24000999")) << "another module's update";
    EXPECT_TRUE(keeper.before_update("QV24000123")) << "looking does not use it up";

    // Another module's read-out changes nothing of this one's.
    keeper.keep(taken(SnapshotReason::read_out, before, "QV24000999"));
    EXPECT_TRUE(keeper.before_update("QV24000123"));
    // The read-out after the update, kept: compared once, never again.
    keeper.keep(taken(SnapshotReason::read_out));
    EXPECT_FALSE(keeper.before_update("QV24000123"));
    EXPECT_TRUE(told.empty());
}

TEST(SnapshotKeeper, AStoreThatCannotBeOpenedFindsNothing) {
    ovrel::test::TempDir dir("keeper-blocked");
    // A file where the store's folder would be.
    ovrel::test::write_file(dir.path() / "blocked", "not a folder\n");
    std::vector<std::string> told;
    SnapshotKeeper keeper(dir.path() / "blocked", [&](const std::string& text) { told.push_back(text); });
    keeper.keep(taken(SnapshotReason::before_update));
    EXPECT_FALSE(keeper.before_update("QV24000123"));
    EXPECT_EQ(told.size(), 1u) << "the store says once that it cannot be used";
}

}  // namespace
}  // namespace ovrel
