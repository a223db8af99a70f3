// The snapshots: one per change, the newest 50 per module, and serial
// numbers stored as the module gave them, whatever they hold.
#include "app/store/snapshots.h"
#include "tests/store/store_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrel::store {
namespace {

namespace fs = std::filesystem;
using test::query_text;
using test::sample_snapshot;

// A pointer to the function, not a moment: each now() below reads the clock afresh.
const auto now = std::chrono::system_clock::now;

TEST(Snapshots, IdenticalConsecutiveOnesAreStoredOnce) {
    // One add to the store: the edit made to a sample and the outcome the add must give.
    struct Step {
        void (*change)(Snapshot& snapshot);
        AddOutcome expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t kept;
    };
    auto same = [](Snapshot&) {};
    auto other_network = [](Snapshot& s) { s.network_string = "true,,,,,,,\n"; };
    auto before_save = [](Snapshot& s) { s.why = SnapshotReason::before_save; };
    // Overwrites the closing newline, so the length stays the same and only one byte's value
    // differs.
    auto other_line_end = [](Snapshot& s) { s.monitoring_string.back() = '\r'; };
    const Case cases[] = {
        {"the same twice", {{same, AddOutcome::added}, {same, AddOutcome::same_as_newest}}, 1},
        {"back to an earlier one",
         {{same, AddOutcome::added}, {other_network, AddOutcome::added}, {same, AddOutcome::added}},
         3},
        {"another reason", {{same, AddOutcome::added}, {before_save, AddOutcome::added}}, 2},
        {"one byte apart", {{same, AddOutcome::added}, {other_line_end, AddOutcome::added}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovrel::test::TempDir dir("snapshots");
        LocalStore store(dir.path());
        std::string version = "1.0";
        for (const Step& step : c.steps) {
            // Edits do not pile up, since each step starts from a new sample: the third step of
            // "back to an earlier one" equals the first snapshot but not the newest, so it is
            // added and 3 are kept.
            Snapshot snapshot = sample_snapshot();
            step.change(snapshot);
            // A later time and another tool version alone make no new snapshot.
            version += ".1";
            EXPECT_EQ(add_snapshot(store, snapshot, now(), version), step.expected);
        }
        EXPECT_EQ(list_snapshots(store, "QV24000123").size(), c.kept);
    }
}

TEST(Snapshots, TheNewestFiftyOfEachModuleAreKeptNewestFirst) {
    ovrel::test::TempDir dir("snapshots");
    LocalStore store(dir.path());
    // 20440 days after 1970-01-01, which is 2025-12-18 at midnight because the 14 leap days are
    // not counted; i = 54 then gives the 00:00:54 expected below.
    const auto start = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56));
    for (int i = 0; i < 55; ++i) {
        Snapshot snapshot = sample_snapshot();
        // A different firmware each round, or the add would give same_as_newest and the limit
        // would not be reached.
        snapshot.firmware = "3.0." + std::to_string(i);
        ASSERT_EQ(add_snapshot(store, snapshot, start + std::chrono::seconds(i), "1.0"), AddOutcome::added);
        // The other module's unchanged sample comes three times between these and is added once,
        // so the comparison is with the newest of the same serial, not of the whole table.
        if (i < 3) {
            ASSERT_EQ(add_snapshot(store, sample_snapshot("QV24000999"), now(), "1.0"),
                      i == 0 ? AddOutcome::added : AddOutcome::same_as_newest);
        }
    }
    const auto kept = list_snapshots(store, "QV24000123");
    ASSERT_EQ(kept.size(), 50u);
    // Of 3.0.0 to 3.0.54 the oldest five, up to 3.0.4, have been dropped.
    EXPECT_EQ(kept.front().snapshot.firmware, "3.0.54");
    EXPECT_EQ(kept.back().snapshot.firmware, "3.0.5");
    EXPECT_EQ(kept.front().taken_at, "2025-12-18T00:00:54Z");
    EXPECT_EQ(kept.front().why, "read-out");
    EXPECT_GT(kept.front().id, kept.back().id);
    EXPECT_EQ(list_snapshots(store, "QV24000999").size(), 1u) << "another module's are its own";
    EXPECT_EQ(query_text(store.file(), "SELECT count(*) FROM snapshots;"), "51");
}

TEST(Snapshots, AHostileSerialNumberIsStoredAsGivenAndNeverNamesAFile) {
    // The third gives its length, 12, because a string made from the bare literal would end at the
    // NUL after 9 bytes.
    const std::string hostile[] = {
        "../../etc/passwd",
        std::string(300, 'Q'),
        std::string("QV\xff\xfe\x80\xc3(24\0x1", 12),  // not UTF-8, and a NUL inside
        "QV24000123; DROP TABLE snapshots",
        "QV24000123' OR '1'='1",
    };
    ovrel::test::TempDir dir("snapshots");
    // One level below the temp dir, so that the walk at the end also sees a file that lands beside
    // the store's folder.
    const fs::path folder = dir.path() / "store";
    LocalStore store(folder);
    ASSERT_TRUE(store.usable());
    ASSERT_EQ(add_snapshot(store, sample_snapshot(), now(), "1.0"), AddOutcome::added);
    for (const std::string& serial : hostile) {
        ASSERT_EQ(add_snapshot(store, sample_snapshot(serial), now(), "1.0"), AddOutcome::added);
    }
    for (const std::string& serial : hostile) {
        const auto found = list_snapshots(store, serial);
        // Exactly one: the serial with OR would match more rows if it were pasted into the query's
        // text.
        ASSERT_EQ(found.size(), 1u) << serial;
        EXPECT_EQ(found[0].snapshot.serial, serial);
    }
    EXPECT_EQ(list_snapshots(store, "QV24000123").size(), 1u) << "no serial reaches another module's";
    // The sample's row and the five from the list.
    EXPECT_EQ(query_text(store.file(), "SELECT count(*) FROM snapshots;"), "6");
    // Only the store's own files, wherever a name made from a serial would land.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.path() == folder) continue;
        // The prefix leaves room for side files named after the database, such as a journal.
        EXPECT_TRUE(entry.path().parent_path() == folder && entry.path().filename().string().starts_with("store.db"))
            << entry.path();
    }
}

}  // namespace
}  // namespace ovrel::store
