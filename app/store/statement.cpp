/*
 * Keeps one SQLite statement from preparation to finalising. A caller binds the parameters, calls
 * step(), then reads columns of the row it reached. Binding returns nothing: a failed prepare or
 * bind is remembered and comes out of step(), which then runs nothing.
 */
#include "app/store/statement.h"

namespace ovrel::store {

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::bind(int index, std::string_view text) {
    // The first failed bind is kept, since a later one would overwrite it with SQLITE_OK.
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go afterwards.
    if (!statement_ || bind_result_ != SQLITE_OK) return;
    // A zero-length text still binds as '' rather than NULL.
    bind_result_ = sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, std::int64_t number) {
    if (!statement_ || bind_result_ != SQLITE_OK) return;
    bind_result_ = sqlite3_bind_int64(statement_, index, number);
}

void Statement::bind_null(int index) {
    if (!statement_ || bind_result_ != SQLITE_OK) return;
    bind_result_ = sqlite3_bind_null(statement_, index);
}

int Statement::step() {
    if (!statement_) return SQLITE_ERROR;
    if (bind_result_ != SQLITE_OK) return bind_result_;
    return sqlite3_step(statement_);
}

std::string Statement::text(int column) const {
    // Read as a blob, the bytes come without text conversion. NULL gives an empty string, as
    // zero-length text does; is_null() tells them apart.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::number(int column) const { return sqlite3_column_int64(statement_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace ovrel::store
