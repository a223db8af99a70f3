/*
 * Stores module snapshots and keeps a bounded number of them per serial number. add_snapshot does
 * its comparison with the newest row, the insert and the pruning inside one write transaction, so
 * another program cannot write between them. Reads share one query that orders by descending id,
 * which makes the highest id the newest. A failed SQLite step puts the store out of use through
 * LocalStore::failed.
 */
#include "app/store/snapshots.h"

#include "app/store/query_rows.h"
#include "app/store/statement.h"
#include "app/store/utc_time.h"

#include <sqlite3.h>

namespace ovrel::store {

namespace {

// row_of reads these by position from 0, so a change in the order must be made there too.
constexpr std::string_view columns = "id, taken_at, why, tool_version, serial, mac, firmware, network, monitoring";

StoredSnapshot row_of(const Statement& row) {
    StoredSnapshot stored;
    stored.id = row.number(0);
    stored.taken_at = row.text(1);
    stored.why = row.text(2);
    stored.tool_version = row.text(3);
    stored.snapshot.serial = row.text(4);
    stored.snapshot.mac = row.text(5);
    stored.snapshot.firmware = row.text(6);
    stored.snapshot.network_string = row.text(7);
    stored.snapshot.monitoring_string = row.text(8);
    // The stored word is kept in stored.why as it is. A word that matches none of these leaves the
    // enum at its default, so stored.why is the one to rely on.
    for (SnapshotReason why : {SnapshotReason::read_out, SnapshotReason::before_save, SnapshotReason::before_update,
                               SnapshotReason::restore}) {
        if (reason_text(why) == stored.why) stored.snapshot.why = why;
    }
    return stored;
}

// Time and tool version are left out, so reading an unchanged module again counts as the same. The
// reason is compared, so equal settings read for another reason make a new row.
bool same_content(const StoredSnapshot& stored, const Snapshot& snapshot) {
    const Snapshot& old = stored.snapshot;
    return stored.why == reason_text(snapshot.why) && old.serial == snapshot.serial && old.mac == snapshot.mac &&
           old.firmware == snapshot.firmware && old.network_string == snapshot.network_string &&
           old.monitoring_string == snapshot.monitoring_string;
}

std::vector<StoredSnapshot> select_snapshots(LocalStore& store, std::string_view serial, int limit) {
    if (!store.usable()) return {};
    Statement query(store.handle(),
                    "SELECT " + std::string(columns) + " FROM snapshots WHERE serial = ?1 ORDER BY id DESC LIMIT ?2;");
    query.bind(1, serial);
    query.bind(2, static_cast<std::int64_t>(limit));
    return all_rows<StoredSnapshot>(store, query, row_of);
}

}  // namespace

AddOutcome add_snapshot(LocalStore& store, const Snapshot& snapshot, std::chrono::system_clock::time_point taken_at,
                        std::string_view tool_version) {
    if (!store.usable()) return AddOutcome::not_stored;
    sqlite3* db = store.handle();
    // Taken for writing at once: a read first and a write later could meet
    // the other program's write in between and fail instead of waiting.
    int code = execute(db, "BEGIN IMMEDIATE;");
    if (code != SQLITE_OK) {
        store.failed("written", sqlite3_errstr(code));
        return AddOutcome::not_stored;
    }
    auto give_up = [&store, db](int failure) {
        execute(db, "ROLLBACK;");
        store.failed("written", sqlite3_errstr(failure));
        return AddOutcome::not_stored;
    };
    const std::vector<StoredSnapshot> newest = select_snapshots(store, snapshot.serial, 1);
    // A failed query and a module without snapshots both give an empty list. Only this test tells
    // them apart, and db must not be used once the store is out of use.
    if (!store.usable()) return AddOutcome::not_stored;
    if (!newest.empty() && same_content(newest.front(), snapshot)) {
        // Nothing was written; this ends the transaction and releases the write lock.
        execute(db, "ROLLBACK;");
        return AddOutcome::same_as_newest;
    }
    Statement insert(db,
                     "INSERT INTO snapshots (taken_at, why, tool_version, serial, mac, firmware, network, monitoring)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    insert.bind(1, utc_time_text(taken_at));
    insert.bind(2, reason_text(snapshot.why));
    insert.bind(3, tool_version);
    insert.bind(4, snapshot.serial);
    insert.bind(5, snapshot.mac);
    insert.bind(6, snapshot.firmware);
    insert.bind(7, snapshot.network_string);
    insert.bind(8, snapshot.monitoring_string);
    if ((code = insert.step()) != SQLITE_DONE) return give_up(code);
    // Runs after the insert, so the new row counts among those kept. With the limit already
    // reached, the insert makes one too many and the row with the lowest id goes. Other modules'
    // rows are not touched.
    Statement prune(db,
                    "DELETE FROM snapshots WHERE serial = ?1 AND id NOT IN"
                    " (SELECT id FROM snapshots WHERE serial = ?1 ORDER BY id DESC LIMIT ?2);");
    prune.bind(1, snapshot.serial);
    prune.bind(2, static_cast<std::int64_t>(snapshots_kept_per_module));
    if ((code = prune.step()) != SQLITE_DONE) return give_up(code);
    if ((code = execute(db, "COMMIT;")) != SQLITE_OK) return give_up(code);
    return AddOutcome::added;
}

std::vector<StoredSnapshot> list_snapshots(LocalStore& store, std::string_view serial) {
    return select_snapshots(store, serial, snapshots_kept_per_module);
}

// Empty when the module has no snapshot and also when the store is out of use or the read failed;
// usable() tells which.
std::optional<StoredSnapshot> newest_snapshot(LocalStore& store, std::string_view serial) {
    std::vector<StoredSnapshot> newest = select_snapshots(store, serial, 1);
    if (newest.empty()) return std::nullopt;
    return std::move(newest.front());
}

}  // namespace ovrel::store
