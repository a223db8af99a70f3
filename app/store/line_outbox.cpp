/*
 * Queues station records in the local store's line_outbox table until they have been sent. Each
 * function first checks that the store is usable, runs one statement and passes its final code to
 * done(), which turns a failure into the store's own message.
 */
#include "app/store/line_outbox.h"

#include "app/store/statement.h"

namespace ovrel::store {

namespace {

bool done(LocalStore& store, int code, const char* what) {
    if (code == SQLITE_DONE) return true;
    // failed() also closes the store, so after one error the later calls stop at their usable()
    // check. The text comes from the code alone and needs no connection.
    store.failed(what, sqlite3_errstr(code));
    return false;
}

}  // namespace

bool add_pending(LocalStore& store, const std::string& key, const std::string& payload) {
    if (!store.usable()) return false;
    // The key must be new: a duplicate breaks the UNIQUE rule and is handled as a failed write.
    Statement insert(store.handle(), "INSERT INTO line_outbox (record_key, payload) VALUES (?1, ?2);");
    insert.bind(1, key);
    insert.bind(2, payload);
    return done(store, insert.step(), "written");
}

bool replace_pending(LocalStore& store, const std::string& key, const std::string& payload) {
    if (!store.usable()) return false;
    Statement update(store.handle(), "UPDATE line_outbox SET payload = ?2 WHERE record_key = ?1;");
    update.bind(1, key);
    update.bind(2, payload);
    // An update that matches no row still ends in SQLITE_DONE, so the change count tells whether
    // the record was waiting. It is read only after success, while the connection is still open.
    return done(store, update.step(), "written") && sqlite3_changes(store.handle()) == 1;
}

std::vector<PendingLineRecord> pending(LocalStore& store, std::int64_t limit) {
    std::vector<PendingLineRecord> found;
    if (!store.usable()) return found;
    Statement query(store.handle(), "SELECT id, record_key, payload FROM line_outbox ORDER BY id LIMIT ?1;");
    query.bind(1, limit);
    int code = SQLITE_ERROR;
    while ((code = query.step()) == SQLITE_ROW) found.push_back({query.number(0), query.text(1), query.text(2)});
    // Rows read before an error are dropped, so an empty list can mean a failed read as well as an
    // empty queue.
    if (!done(store, code, "read")) found.clear();
    return found;
}

bool remove_pending(LocalStore& store, std::int64_t id) {
    if (!store.usable()) return false;
    Statement remove(store.handle(), "DELETE FROM line_outbox WHERE id = ?1;");
    remove.bind(1, id);
    return done(store, remove.step(), "written");
}

}  // namespace ovrel::store
