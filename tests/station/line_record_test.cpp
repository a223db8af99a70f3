// The line's record without a server: which connection strings are taken,
// the record as the outbox keeps it, and the outbox itself.
#include "app/line_record/line_database.h"
#include "app/line_record/record_payload.h"
#include "app/store/line_outbox.h"
#include "app/store/operation_records.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sqlite3.h>
#include <set>

namespace ovrel::line_record {
namespace {

TEST(ConnectionProblem, APasswordInTheStringIsRefusedWithoutRepeatingIt) {
    const struct {
        const char* connection;
        bool refused;
    } cases[] = {
        {"postgresql://line-db.example/records", false},
        {"postgresql://station@line-db.example:5433/records?sslmode=require", false},
        {"host=line-db.example dbname=records user=station", false},
        {"postgresql://station:s3cret@line-db.example/records", true},
        {"postgresql://line-db.example/records?password=s3cret", true},
        {"host=line-db.example password=s3cret", true},
        {"postgresql://line-db.example/records?nonsense=1", true},  // libpq does not take it
        {"host='unterminated", true},
    };
    for (const auto& c : cases) {
        const auto problem = connection_problem(c.connection);
        EXPECT_EQ(problem.has_value(), c.refused) << c.connection;
        if (problem) {
            EXPECT_EQ(problem->find("s3cret"), std::string::npos) << *problem;
        }
    }
    EXPECT_NE(connection_problem("host=h password=s3cret")->find("~/.pgpass"), std::string::npos);
}

store::OperationRecord sample() {
    store::OperationRecord record;
    record.id = 42;
    record.started_at = "2026-12-19T20:33:57Z";
    record.ended_at = "2026-12-19T20:34:41Z";
    record.tool_version = "1.0.0";
    record.host = "station-3";
    record.operator_name = "line@example.com";
    record.port = "/dev/ttyUSB0";
    record.adapter_vendor_id = "0403";
    record.adapter_product_id = "6001";
    record.adapter_serial = "A12345";
    record.serial = "QV24000123";
    record.mac = "00:1A:2B:3C:4D:5E";
    record.firmware_before = "QV-2.4.1";
    record.firmware_after = "3.1.0";
    record.operation = store::Operation::station;
    record.outcome = store::Outcome::stopped_answering;
    record.message = "transfer failed";
    record.settings_digest_before = std::string(64, 'a');
    record.settings_digest_after = std::string(64, 'b');
    record.duration_ms = 44'000;
    record.snapshot_id = 7;
    return record;
}

TEST(RecordPayload, EveryFieldComesBack) {
    const LineRecord made{new_record_key(), "station-3", sample()};
    const auto back = line_record_of(payload_of(made));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key, made.key);
    EXPECT_EQ(back->station, "station-3");
    const store::OperationRecord& r = back->record;
    const store::OperationRecord s = sample();
    EXPECT_EQ(
        std::tie(r.id, r.started_at, r.ended_at, r.tool_version, r.host, r.operator_name, r.port, r.adapter_vendor_id,
                 r.adapter_product_id, r.adapter_serial, r.serial, r.mac, r.firmware_before, r.firmware_after,
                 r.message, r.settings_digest_before, r.settings_digest_after, r.duration_ms, r.snapshot_id),
        std::tie(s.id, s.started_at, s.ended_at, s.tool_version, s.host, s.operator_name, s.port, s.adapter_vendor_id,
                 s.adapter_product_id, s.adapter_serial, s.serial, s.mac, s.firmware_before, s.firmware_after,
                 s.message, s.settings_digest_before, s.settings_digest_after, s.duration_ms, s.snapshot_id));
    EXPECT_EQ(r.operation, store::Operation::station);
    EXPECT_EQ(r.outcome, store::Outcome::stopped_answering);
}

TEST(RecordPayload, WhatIsNoRecordIsRefused) {
    LineRecord made{"k", "s", sample()};
    made.record.snapshot_id.reset();
    const std::string good = payload_of(made);
    ASSERT_TRUE(line_record_of(good));
    EXPECT_FALSE(line_record_of(good)->record.snapshot_id);
    const nlohmann::json fields = nlohmann::json::parse(good);
    std::vector<std::string> bad{"not json", "{}", "[1]"};
    for (const auto& [field, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"operation", "unheard of"}, {"outcome", "later"}, {"duration_ms", "long"}, {"key", ""}}) {
        nlohmann::json changed = fields;
        changed[field] = value;
        bad.push_back(changed.dump());
    }
    nlohmann::json without_serial = fields;
    without_serial.erase("serial");
    bad.push_back(without_serial.dump());
    for (const std::string& text : bad) EXPECT_FALSE(line_record_of(text)) << text;
}

TEST(RecordKey, FreshRandomVersion4Uuids) {
    std::set<std::string> keys;
    for (int i = 0; i < 100; ++i) {
        const std::string key = new_record_key();
        EXPECT_TRUE(
            std::regex_match(key, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 100U);
}

TEST(LineOutbox, OldestFirstUntilRemoved) {
    test::TempDir dir("outbox");
    store::LocalStore local(dir.path());
    ASSERT_TRUE(local.usable());
    ASSERT_TRUE(store::add_pending(local, "k1", "one"));
    ASSERT_TRUE(store::add_pending(local, "k2", "two"));
    ASSERT_TRUE(store::add_pending(local, "k3", "three"));
    store::LocalStore reopened(dir.path());
    std::vector<store::PendingLineRecord> due = store::pending(reopened, 2);
    ASSERT_EQ(due.size(), 2U);
    EXPECT_EQ(due[0].key, "k1");
    EXPECT_EQ(due[1].payload, "two");
    EXPECT_TRUE(store::replace_pending(reopened, "k3", "three, with its hand-off"));
    EXPECT_TRUE(store::remove_pending(reopened, due[0].id));
    due = store::pending(reopened, 10);
    ASSERT_EQ(due.size(), 2U);
    EXPECT_EQ(due[0].key, "k2");
    EXPECT_EQ(due[1].payload, "three, with its hand-off");
    EXPECT_FALSE(store::replace_pending(reopened, "k1", "gone"));
}

// A store of the version before the outbox keeps its records and gains it.
TEST(LineOutbox, AVersionThreeStoreGainsTheOutbox) {
    test::TempDir dir("outbox");
    {
        store::LocalStore made(dir.path());
        store::OperationRecord record = sample();
        record.outcome = store::Outcome::done;
        record.id = store::begin_record(made, record);
        ASSERT_TRUE(store::end_record(made, record));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "store.db").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "DROP TABLE line_outbox; UPDATE store_version SET version = 3;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    store::LocalStore reopened(dir.path());
    ASSERT_TRUE(reopened.usable()) << reopened.take_message();
    EXPECT_TRUE(store::has_done(reopened, "QV24000123", store::Operation::station));
    EXPECT_TRUE(store::add_pending(reopened, "k", "payload"));
    EXPECT_EQ(store::pending(reopened, 10).size(), 1U);
}

}  // namespace
}  // namespace ovrel::line_record
