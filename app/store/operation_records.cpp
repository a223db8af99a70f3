/*
 * Keeps one row per operation on a module in the operations table. begin_record inserts the row as
 * started before the work, and end_record rewrites it when the work is over, so the caller carries
 * the returned id from one call to the other. Enums are stored as words, and the column list,
 * row_of and bind_fields share one field order. Functions that take a store return an empty result
 * when it is out of use, and a failing SQLite step is handed to LocalStore::failed, which puts it
 * there.
 */
#include "app/store/operation_records.h"

#include "app/store/query_rows.h"
#include "app/store/statement.h"

#include <array>
#include <cctype>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <sqlite3.h>

namespace ovrel::store {

namespace {

// The order is a contract: row_of reads by position, counting from 0. Since id takes position 0, a
// field's read position equals its bind number in bind_fields; outcome, for example, is 15 in
// both. A new column needs the same place there and in the INSERT and UPDATE texts.
constexpr std::string_view columns =
    "id, started_at, ended_at, tool_version, host, operator, port, adapter_vendor_id, adapter_product_id,"
    " adapter_serial, serial, mac, firmware_before, firmware_after, operation, outcome, message,"
    " settings_digest_before, settings_digest_after, duration_ms, snapshot_id";

// Listed by hand for operation_of to search. An enumerator left out here would still be written
// under its own word but read back as read_out.
constexpr std::array operations{Operation::read_out,        Operation::save,      Operation::restore,
                                Operation::firmware_update, Operation::provision, Operation::certificate_request,
                                Operation::station};
constexpr std::array outcomes{Outcome::started, Outcome::done,      Outcome::failed,
                              Outcome::refused, Outcome::cancelled, Outcome::stopped_answering};

// A word the record does not know (written by a newer program) is shown as
// a failure rather than as a success it may not have been.
Operation operation_of(std::string_view text) {
    for (Operation operation : operations) {
        if (operation_text(operation) == text) return operation;
    }
    return Operation::read_out;
}

Outcome outcome_of(std::string_view text) {
    for (Outcome outcome : outcomes) {
        if (outcome_text(outcome) == text) return outcome;
    }
    return Outcome::failed;
}

OperationRecord row_of(const Statement& row) {
    OperationRecord record;
    record.id = row.number(0);
    record.started_at = row.text(1);
    record.ended_at = row.text(2);
    record.tool_version = row.text(3);
    record.host = row.text(4);
    record.operator_name = row.text(5);
    record.port = row.text(6);
    record.adapter_vendor_id = row.text(7);
    record.adapter_product_id = row.text(8);
    record.adapter_serial = row.text(9);
    record.serial = row.text(10);
    record.mac = row.text(11);
    record.firmware_before = row.text(12);
    record.firmware_after = row.text(13);
    record.operation = operation_of(row.text(14));
    record.outcome = outcome_of(row.text(15));
    record.message = row.text(16);
    record.settings_digest_before = row.text(17);
    record.settings_digest_after = row.text(18);
    record.duration_ms = row.number(19);
    // SQLite gives 0 for a NULL read as an integer, so the null test keeps "no snapshot" apart
    // from a number.
    if (!row.is_null(20)) record.snapshot_id = row.number(20);
    return record;
}

// Binds every field but the id as ?1 ... ?20, in the order of `columns`.
void bind_fields(Statement& statement, const OperationRecord& record) {
    statement.bind(1, record.started_at);
    statement.bind(2, record.ended_at);
    statement.bind(3, record.tool_version);
    statement.bind(4, record.host);
    statement.bind(5, record.operator_name);
    statement.bind(6, record.port);
    statement.bind(7, record.adapter_vendor_id);
    statement.bind(8, record.adapter_product_id);
    statement.bind(9, record.adapter_serial);
    statement.bind(10, record.serial);
    statement.bind(11, record.mac);
    statement.bind(12, record.firmware_before);
    statement.bind(13, record.firmware_after);
    // The words themselves go into the file, and has_done and row_of match on them. Rewording
    // operation_text or outcome_text would stop existing rows from being recognised.
    statement.bind(14, operation_text(record.operation));
    statement.bind(15, outcome_text(record.outcome));
    statement.bind(16, record.message);
    statement.bind(17, record.settings_digest_before);
    statement.bind(18, record.settings_digest_after);
    statement.bind(19, record.duration_ms);
    if (record.snapshot_id) {
        statement.bind(20, *record.snapshot_id);
    } else {
        statement.bind_null(20);
    }
}

// Text too short for the asked range gives false before any character is read.
bool is_digits(std::string_view text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        // std::isdigit is undefined for negative values other than EOF, which a plain char can
        // hold, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

// Checks the shape, not the calendar: 2026-13-45 passes. Fixed widths with leading zeros let SQL
// compare times as text. A bare date sorts before every time on that day, as 2026-12-01 does
// before 2026-12-01T08:00:00Z, so it stands for the start of the day.
bool is_utc_date_or_time(std::string_view text) {
    const bool date = text.size() >= 10 && is_digits(text, 0, 4) && text[4] == '-' && is_digits(text, 5, 2) &&
                      text[7] == '-' && is_digits(text, 8, 2);
    if (!date) return false;
    if (text.size() == 10) return true;
    return text.size() == 20 && text[10] == 'T' && is_digits(text, 11, 2) && text[13] == ':' &&
           is_digits(text, 14, 2) && text[16] == ':' && is_digits(text, 17, 2) && text[19] == 'Z';
}

std::int64_t begin_record(LocalStore& store, const OperationRecord& record) {
    if (!store.usable()) return 0;
    // One statement is its own transaction: the row is on disk (in the log)
    // before the module is touched.
    Statement insert(store.handle(),
                     "INSERT INTO operations (started_at, ended_at, tool_version, host, operator, port,"
                     " adapter_vendor_id, adapter_product_id, adapter_serial, serial, mac,"
                     " firmware_before, firmware_after, operation, outcome, message,"
                     " settings_digest_before, settings_digest_after, duration_ms, snapshot_id)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,"
                     " ?17, ?18, ?19, ?20);");
    // A copy is changed, so the caller's record keeps its own outcome and end time. Its id is not
    // bound; SQLite assigns one.
    OperationRecord started = record;
    started.outcome = Outcome::started;
    started.ended_at.clear();
    bind_fields(insert, started);
    const int code = insert.step();
    if (code != SQLITE_DONE) {
        store.failed("written", sqlite3_errstr(code));
        return 0;
    }
    // SQLite keeps this value per connection, so an insert by another program cannot change it.
    return sqlite3_last_insert_rowid(store.handle());
}

bool end_record(LocalStore& store, const OperationRecord& record) {
    // An id of 0 is what begin_record returns when it wrote nothing, so that record is turned away
    // here without putting the store out of use.
    if (!store.usable() || record.id <= 0) return false;
    Statement update(store.handle(),
                     "UPDATE operations SET started_at = ?1, ended_at = ?2, tool_version = ?3, host = ?4,"
                     " operator = ?5, port = ?6, adapter_vendor_id = ?7, adapter_product_id = ?8,"
                     " adapter_serial = ?9, serial = ?10, mac = ?11, firmware_before = ?12, firmware_after = ?13,"
                     " operation = ?14, outcome = ?15, message = ?16, settings_digest_before = ?17,"
                     " settings_digest_after = ?18, duration_ms = ?19, snapshot_id = ?20 WHERE id = ?21;");
    bind_fields(update, record);
    update.bind(21, record.id);
    const int code = update.step();
    if (code != SQLITE_DONE) {
        store.failed("written", sqlite3_errstr(code));
        return false;
    }
    // SQLite counts a matched row even if its values stay the same, so 0 means the row is gone,
    // for instance pruned since it began. The store stays usable in that case.
    return sqlite3_changes(store.handle()) == 1;
}

std::vector<OperationRecord> list_records(LocalStore& store, const RecordFilter& filter) {
    if (!store.usable()) return {};
    // A module's records by the index of its serial number and that of its
    // MAC address; all of them when no module is named.
    const std::string which = filter.serial_or_mac.empty() ? "" : " AND (serial = ?1 OR mac = ?1)";
    // The module filter adds only fixed SQL text; its value is bound. Explicit numbers keep ?2 and
    // ?3 in place when ?1 does not appear.
    Statement query(store.handle(), "SELECT " + std::string(columns) + " FROM operations WHERE started_at >= ?2" +
                                        which + " ORDER BY id DESC LIMIT ?3;");
    if (!filter.serial_or_mac.empty()) query.bind(1, filter.serial_or_mac);
    query.bind(2, filter.since);
    // SQLite takes a negative LIMIT as no limit.
    query.bind(3, filter.limit.value_or(-1));
    return all_rows<OperationRecord>(store, query, row_of);
}

bool has_done(LocalStore& store, std::string_view serial, Operation operation) {
    if (!store.usable()) return false;
    Statement query(store.handle(),
                    "SELECT 1 FROM operations WHERE serial = ?1 AND operation = ?2 AND outcome = ?3 LIMIT 1;");
    query.bind(1, serial);
    query.bind(2, operation_text(operation));
    query.bind(3, outcome_text(Outcome::done));
    const int code = query.step();
    if (code != SQLITE_ROW && code != SQLITE_DONE) store.failed("read", sqlite3_errstr(code));
    // False covers both no such record and a failed read; after a failure the store is no longer
    // usable, which tells them apart.
    return code == SQLITE_ROW;
}

std::optional<std::int64_t> prune_before(LocalStore& store, std::string_view utc_date) {
    // A date that is not one would compare as text with every row and could
    // delete them all.
    if (!store.usable() || !is_utc_date_or_time(utc_date)) return std::nullopt;
    sqlite3* db = store.handle();
    // Both deletes share one transaction, so old records and old snapshots go together or not at
    // all.
    int code = execute(db, "BEGIN IMMEDIATE;");
    if (code != SQLITE_OK) {
        store.failed("written", sqlite3_errstr(code));
        return std::nullopt;
    }
    // Rolls back first, because failed() puts the connection out of use. sqlite3_errstr works from
    // the saved code, so the ROLLBACK in between cannot replace the error that is reported.
    auto give_up = [&store, db](int failure) -> std::optional<std::int64_t> {
        execute(db, "ROLLBACK;");
        store.failed("written", sqlite3_errstr(failure));
        return std::nullopt;
    };
    Statement records(db, "DELETE FROM operations WHERE started_at < ?1;");
    records.bind(1, utc_date);
    if ((code = records.step()) != SQLITE_DONE) return give_up(code);
    // Must be read before the snapshots are deleted: sqlite3_changes tells of the latest finished
    // statement, and the result counts records alone.
    const std::int64_t deleted = sqlite3_changes(db);
    Statement snapshots(db, "DELETE FROM snapshots WHERE taken_at < ?1;");
    snapshots.bind(1, utc_date);
    if ((code = snapshots.step()) != SQLITE_DONE) return give_up(code);
    // A COMMIT that fails, for instance as busy, can leave the transaction open, so it needs the
    // rollback too.
    if ((code = execute(db, "COMMIT;")) != SQLITE_OK) return give_up(code);
    return deleted;
}

std::string settings_digest(std::string_view network_string, std::string_view monitoring_string) {
    // The two strings one after the other, as the module sends them (each
    // ends with its line end): `sha256sum` of the two in a file gives the same.
    CryptoPP::SHA256 hash;
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(network_string.data()), network_string.size());
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(monitoring_string.data()), monitoring_string.size());
    std::array<CryptoPP::byte, CryptoPP::SHA256::DIGESTSIZE> digest{};
    hash.Final(digest.data());
    std::string hex;
    // The encoder owns the sink and deletes it, while the sink appends to hex, which is declared
    // first and so outlives both. The argument false selects lower-case letters. The 32 digest
    // bytes become 64 characters, and MessageEnd flushes whatever is still buffered.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), false);
    encoder.Put(digest.data(), digest.size());
    encoder.MessageEnd();
    return hex;
}

}  // namespace ovrel::store
