// The record of operations: one row begun and ended per operation, listed
// newest first by module, pruned by date, and settings kept only as digests.
#include "app/store/operation_records.h"
#include "app/store/snapshots.h"
#include "app/store/statement.h"
#include "tests/store/store_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrel::store {
namespace {

using test::query_text;
using test::sample_snapshot;

// Follows records from their beginning to their removal in a real store. Beginning a record writes
// a row and returns its id, ending it fills in that same row, and the list, the done check and the
// pruning work on the rows left there. The id ties the steps together: it must be put into the
// record before the end is written, and 0 means that nothing was begun. Further tests cover the
// settings digests, the accepted date forms and readers that open the store without changing it.
OperationRecord sample_record(std::string serial = "QV24000123", std::string started_at = "2026-12-19T20:33:57Z") {
    OperationRecord record;
    record.started_at = std::move(started_at);
    record.tool_version = "1.4.0";
    record.host = "bench-pc";
    record.operator_name = "installer@example.com";
    record.port = "/dev/ttyUSB0";
    record.adapter_vendor_id = "0403";
    record.adapter_product_id = "6001";
    record.adapter_serial = "A10K3XYZ";
    record.serial = std::move(serial);
    record.mac = "00:1A:2B:3C:4D:5E";
    record.firmware_before = "3.0.2";
    record.operation = Operation::save;
    return record;
}

// An empty text or a missing limit leaves that condition out, so filter("") takes every record.
RecordFilter filter(std::string serial_or_mac, std::string since = "", std::optional<std::int64_t> limit = {}) {
    RecordFilter made;
    made.serial_or_mac = std::move(serial_or_mac);
    made.since = std::move(since);
    made.limit = limit;
    return made;
}

// Comparing ids checks which records were found and their order in one go.
std::vector<std::int64_t> ids_of(const std::vector<OperationRecord>& records) {
    std::vector<std::int64_t> ids;
    ids.reserve(records.size());
    for (const OperationRecord& record : records) ids.push_back(record.id);
    return ids;
}

TEST(OperationRecords, ABegunRowIsStartedAndItsEndKeepsEveryField) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    OperationRecord record = sample_record();
    record.outcome = Outcome::done;  // what a caller left there does not count at the start
    record.ended_at = "2026-12-19T20:40:00Z";
    // The id has to be kept in the record, since end_record finds its row by it.
    record.id = begin_record(store, record);
    ASSERT_GT(record.id, 0);
    {
        const auto begun = list_records(store, {});
        ASSERT_EQ(begun.size(), 1u);
        EXPECT_EQ(begun[0].outcome, Outcome::started);
        EXPECT_EQ(begun[0].ended_at, "");
        EXPECT_EQ(begun[0].snapshot_id, std::nullopt);
        EXPECT_EQ(begun[0].adapter_serial, "A10K3XYZ");
    }
    // Read past the store's own code, to see the word that is really in the file.
    EXPECT_EQ(query_text(store.file(), "SELECT outcome FROM operations;"), "started");

    record.ended_at = "2026-12-19T20:34:09Z";
    record.firmware_after = "3.0.2";
    record.outcome = Outcome::stopped_answering;
    record.message = "The module stopped answering, \"check the cable\".";
    record.settings_digest_before = settings_digest("a\n", "b\n");
    record.settings_digest_after = settings_digest("c\n", "d\n");
    record.duration_ms = 12034;
    // No snapshot 17 exists in this store: the number is kept as given and not checked against the
    // snapshots.
    record.snapshot_id = 17;
    ASSERT_TRUE(end_record(store, record));
    const auto ended = list_records(store, {});
    // Still one row: the end changes the begun row and does not add another.
    ASSERT_EQ(ended.size(), 1u);
    const OperationRecord& read = ended[0];
    EXPECT_EQ(read.id, record.id);
    EXPECT_EQ(read.started_at, record.started_at);
    EXPECT_EQ(read.ended_at, record.ended_at);
    EXPECT_EQ(read.tool_version, record.tool_version);
    EXPECT_EQ(read.host, record.host);
    EXPECT_EQ(read.operator_name, record.operator_name);
    EXPECT_EQ(read.port, record.port);
    EXPECT_EQ(read.adapter_vendor_id, record.adapter_vendor_id);
    EXPECT_EQ(read.adapter_product_id, record.adapter_product_id);
    EXPECT_EQ(read.serial, record.serial);
    EXPECT_EQ(read.mac, record.mac);
    EXPECT_EQ(read.firmware_before, record.firmware_before);
    EXPECT_EQ(read.firmware_after, record.firmware_after);
    EXPECT_EQ(read.operation, Operation::save);
    EXPECT_EQ(read.outcome, Outcome::stopped_answering);
    EXPECT_EQ(read.message, record.message);
    EXPECT_EQ(read.settings_digest_before, record.settings_digest_before);
    EXPECT_EQ(read.settings_digest_after, record.settings_digest_after);
    EXPECT_EQ(read.duration_ms, 12034);
    EXPECT_EQ(read.snapshot_id, std::optional<std::int64_t>(17));
    // The words, as exports and other programs read the file.
    EXPECT_EQ(query_text(store.file(), "SELECT operation || '|' || outcome FROM operations;"),
              "save|module stopped answering");
}

TEST(OperationRecords, EveryOperationAndOutcomeWordReadsBackAsItself) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    // Seven operations with five outcomes each make 35 rows. Started is missing because it is the
    // state before an end. The lists are written by hand, so a new operation or outcome has to be
    // added here to be covered.
    for (Operation operation : {Operation::read_out, Operation::save, Operation::restore, Operation::firmware_update,
                                Operation::provision, Operation::certificate_request, Operation::station}) {
        for (Outcome outcome :
             {Outcome::done, Outcome::failed, Outcome::refused, Outcome::cancelled, Outcome::stopped_answering}) {
            OperationRecord record = sample_record();
            record.operation = operation;
            record.id = begin_record(store, record);
            record.outcome = outcome;
            ASSERT_TRUE(end_record(store, record));
            // All these records carry the same start time, so with a limit of 1 the row begun last
            // has to win the tie; otherwise an earlier pair would be compared.
            const auto newest = list_records(store, filter("", "", 1));
            ASSERT_EQ(newest.size(), 1u);
            EXPECT_EQ(newest[0].operation, operation) << operation_text(operation);
            EXPECT_EQ(newest[0].outcome, outcome) << outcome_text(outcome);
        }
    }
}

TEST(OperationRecords, AnEndWithoutItsBeginningWritesNothing) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    OperationRecord record = sample_record();
    // 0 is what begin_record gives when it wrote nothing, and 5 is an id that no row has. Neither
    // may create a row.
    for (std::int64_t id : {0, 5}) {
        record.id = id;
        EXPECT_FALSE(end_record(store, record)) << id;
    }
    EXPECT_TRUE(list_records(store, {}).empty());
    // An unknown id is the caller's affair and must not put the store out of use.
    EXPECT_TRUE(store.usable());
}

TEST(OperationRecords, AreListedNewestFirstByModuleAndDate) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    struct Row {
        const char* serial;
        const char* mac;
        const char* started_at;
    };
    // The ids in the remarks hold because the store is new and the rows go in from top to bottom.
    // The first two lie one second apart across midnight, and the last differs from "QV1" only in
    // case.
    const Row rows[] = {
        {"QV1", "00:00:00:00:00:01", "2026-11-30T23:59:59Z"},  // id 1
        {"QV2", "00:00:00:00:00:02", "2026-12-01T00:00:00Z"},  // id 2
        {"QV1", "00:00:00:00:00:01", "2026-12-05T10:00:00Z"},  // id 3
        {"qv1", "00:00:00:00:00:09", "2026-12-06T10:00:00Z"},  // id 4: another module
    };
    for (const Row& row : rows) {
        OperationRecord record = sample_record(row.serial, row.started_at);
        record.mac = row.mac;
        ASSERT_GT(begin_record(store, record), 0);
    }
    struct Case {
        const char* name;
        RecordFilter taken;
        std::vector<std::int64_t> ids;
    };
    // "2026-12-01" takes id 2, which began exactly at midnight, and leaves out id 1 from the
    // second before. The time 10:00:01 is one second after id 3 began, so only id 4 remains. The
    // limit counts from the newest end.
    const Case cases[] = {
        {"all", filter(""), {4, 3, 2, 1}},
        {"by serial, exactly", filter("QV1"), {3, 1}},
        {"by MAC", filter("00:00:00:00:00:02"), {2}},
        {"an unknown module", filter("QV7"), {}},
        {"since a date takes that whole day", filter("", "2026-12-01"), {4, 3, 2}},
        {"since a time", filter("", "2026-12-05T10:00:01Z"), {4}},
        {"both", filter("QV1", "2026-12-01"), {3}},
        {"the newest two", filter("", "", 2), {4, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids_of(list_records(store, c.taken)), c.ids) << c.name;
    }
}

TEST(OperationRecords, HasDoneOnlyForADoneRecordOfThatModuleAndOperation) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    // Every record shares the sample MAC, so the serial number alone has to tell the modules
    // apart. With the outcome started the row is left without an end, as after a run that was
    // broken off.
    auto add = [&store](const char* serial, Operation operation, Outcome outcome) {
        OperationRecord record = sample_record(serial);
        record.operation = operation;
        record.id = begin_record(store, record);
        record.outcome = outcome;
        if (outcome != Outcome::started) {
            ASSERT_TRUE(end_record(store, record));
        }
    };
    add("QV1", Operation::provision, Outcome::failed);
    add("QV1", Operation::provision, Outcome::started);
    add("QV1", Operation::certificate_request, Outcome::done);
    add("QV2", Operation::provision, Outcome::done);
    // QV1 has a failed and an unfinished provisioning, and a done record of another operation;
    // none of these counts.
    EXPECT_FALSE(has_done(store, "QV1", Operation::provision));
    EXPECT_TRUE(has_done(store, "QV1", Operation::certificate_request));
    EXPECT_TRUE(has_done(store, "QV2", Operation::provision));
    EXPECT_FALSE(has_done(store, "QV3", Operation::provision));
    // One done record is enough, whatever failed before it.
    add("QV1", Operation::provision, Outcome::done);
    EXPECT_TRUE(has_done(store, "QV1", Operation::provision));
}

TEST(OperationRecords, PruneDeletesOnlyRecordsAndSnapshotsBeforeTheDate) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    using std::chrono::sys_days;
    using namespace std::chrono_literals;
    // Noon in UTC, the same moment as the record times written as text below, so one date limit
    // cuts snapshots and records at the same place.
    const auto day = [](int d) { return sys_days{std::chrono::year{2026} / 12 / d} + 12h; };
    for (int d : {1, 2, 3}) {
        Snapshot snapshot = sample_snapshot();
        // The firmware text carries the day, so the snapshot that survives can be recognised.
        snapshot.firmware = std::to_string(d);
        ASSERT_EQ(add_snapshot(store, snapshot, day(d), "1.0"), AddOutcome::added);
        ASSERT_GT(begin_record(store, sample_record("QV24000123", "2026-12-0" + std::to_string(d) + "T12:00:00Z")), 0);
    }
    // Each of these has to be turned down before anything is deleted. No value means refused,
    // which differs from 0, where the date was good and nothing was old enough.
    for (const char* not_a_date : {"", "yesterday", "2026-12", "2026-12-03 12:00", "' OR 1=1 --"}) {
        EXPECT_EQ(prune_before(store, not_a_date), std::nullopt) << not_a_date;
    }
    EXPECT_TRUE(store.usable()) << "a bad date is not a store failure";
    EXPECT_EQ(list_records(store, {}).size(), 3u);

    // The oldest rows are from noon on that day, and the limit is its first moment, so nothing
    // goes.
    EXPECT_EQ(prune_before(store, "2026-12-01"), std::optional<std::int64_t>(0));
    // The records of the first and second go, and so do their snapshots, but the number returned
    // counts the records alone: 2 and not 4.
    EXPECT_EQ(prune_before(store, "2026-12-03"), std::optional<std::int64_t>(2));
    const auto records = list_records(store, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].started_at, "2026-12-03T12:00:00Z");
    const auto snapshots = list_snapshots(store, "QV24000123");
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].snapshot.firmware, "3");
    // One second past noon takes the last record, begun at noon exactly. Its snapshot goes with
    // it.
    EXPECT_EQ(prune_before(store, "2026-12-03T12:00:01Z"), std::optional<std::int64_t>(1));
    EXPECT_TRUE(list_snapshots(store, "QV24000123").empty());
}

TEST(OperationRecords, AStoreOutOfUseDoesNothingAndThrowsNothing) {
    ovrel::test::TempDir dir("records");
    LocalStore store(dir.path());
    // Puts the store out of use by hand, as a failed write would, without needing a full disk.
    store.failed("written", "disk full");
    ASSERT_FALSE(store.usable());
    EXPECT_EQ(begin_record(store, sample_record()), 0);
    OperationRecord record = sample_record();
    // With an id set, the refusal can come only from the state of the store and not from a missing
    // beginning.
    record.id = 1;
    EXPECT_FALSE(end_record(store, record));
    EXPECT_TRUE(list_records(store, {}).empty());
    EXPECT_FALSE(has_done(store, "QV24000123", Operation::save));
    // The date is a good one here, yet the answer is the same as for a bad date; usable() tells
    // the two apart.
    EXPECT_EQ(prune_before(store, "2026-12-01"), std::nullopt);
}

TEST(SettingsDigest, IsTheSha256OfBothStringsInLowerCaseHex) {
    struct Case {
        const char* network;
        const char* monitoring;
        const char* digest;
    };
    // Published SHA-256 values of "", "abc" and the two-block message.
    const Case cases[] = {
        {"", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a", "bc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighij", "hijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_digest(c.network, c.monitoring), c.digest) << c.network;
    const Snapshot snapshot = sample_snapshot();
    // Swapping the two strings gives another digest, so callers have to pass the network string
    // first.
    EXPECT_NE(settings_digest(snapshot.network_string, snapshot.monitoring_string),
              settings_digest(snapshot.monitoring_string, snapshot.network_string));
}

// Both accepted forms have a fixed width and are in UTC, so comparing them as text also compares
// them in time. An offset, a month of one digit or a missing Z would break that, and trailing
// characters are refused as well.
TEST(UtcDateOrTime, TakesADateOrAWholeSecondUtcTime) {
    for (const char* good : {"2026-12-01", "2026-12-01T08:00:00Z"}) EXPECT_TRUE(is_utc_date_or_time(good)) << good;
    for (const char* bad : {"", "2026-1-01", "2026-12-01T08:00:00", "2026-12-01T08:00:00+01:00", "2026/12/01",
                            "2026-12-01 08:00:00Z", "2026-12-01x"}) {
        EXPECT_FALSE(is_utc_date_or_time(bad)) << bad;
    }
}

}  // namespace
}  // namespace ovrel::store

namespace ovrel::store {
namespace {

TEST(ReadOnlyStore, ReadsTheRecordsWithoutWritingOrWaitingForAWriter) {
    ovrel::test::TempDir dir("records");
    {
        // A reader of a folder without a store is out of use, but silently, unlike a store that
        // could not be opened.
        LocalStore missing(dir.path(), LocalStore::Access::read_only);
        EXPECT_FALSE(missing.usable());
        EXPECT_EQ(missing.take_message(), "") << "nothing kept yet is nothing to complain of";
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a reader makes nothing";
    }
    LocalStore writer(dir.path());
    OperationRecord record = sample_record();
    record.id = begin_record(writer, record);
    ASSERT_GT(record.id, 0);
    // The writer in the middle of a write: the reader reads what was committed.
    ASSERT_EQ(execute(writer.handle(), "BEGIN IMMEDIATE;"), SQLITE_OK);
    // Written inside the transaction opened just above, so this end is in the store but not
    // committed while the reader looks.
    record.outcome = Outcome::done;
    ASSERT_TRUE(end_record(writer, record));
    // The clock runs from here because a reader that waited for the writer's lock might still give
    // the right answer, only late.
    const auto started = std::chrono::steady_clock::now();
    {
        LocalStore reader(dir.path(), LocalStore::Access::read_only);
        ASSERT_TRUE(reader.usable()) << reader.take_message();
        const auto found = list_records(reader, {});
        ASSERT_EQ(found.size(), 1u);
        // In WAL mode a reader sees the last committed state, which is the row as it was begun.
        EXPECT_EQ(found[0].outcome, Outcome::started);
        EXPECT_FALSE(begin_record(reader, sample_record()) > 0) << "a reader writes nothing";
    }
    // The writer still holds its transaction here, so finishing in under two seconds means the
    // reader did not wait for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_EQ(execute(writer.handle(), "COMMIT;"), SQLITE_OK);
    // A new reader opened after the commit sees the end. With an empty list, at(0) throws and
    // fails the test instead of reading beyond it.
    LocalStore reader(dir.path(), LocalStore::Access::read_only);
    EXPECT_EQ(list_records(reader, {}).at(0).outcome, Outcome::done);
}

TEST(ReadOnlyStore, AStoreOfAnotherVersionIsNotRead) {
    ovrel::test::TempDir dir("records");
    {
        LocalStore made(dir.path());
        ASSERT_GT(begin_record(made, sample_record()), 0);
        // An older version this time. A store opened for writing would migrate it, but a reader
        // may not write, so it has to refuse older files as well as newer ones.
        ASSERT_EQ(execute(made.handle(), "UPDATE store_version SET version = 2;"), SQLITE_OK);
    }
    LocalStore reader(dir.path(), LocalStore::Access::read_only);
    EXPECT_FALSE(reader.usable());
    EXPECT_EQ(reader.take_message(),
              "The local store is of another version of the tool (store version 2); it is not "
              "read.\n");
    // Still 2 after the reader was opened, so no migration was begun on the way to the refusal.
    EXPECT_EQ(query_text(dir.path() / store_file_name, "SELECT version FROM store_version;"), "2") << "left alone";
}

}  // namespace
}  // namespace ovrel::store
