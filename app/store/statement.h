#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace ovrel::store {

// One prepared statement, finalised with the object. Values go in only as
// bound parameters, never as SQL text.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return statement_ != nullptr; }
    // Parameters count from 1, as SQLite numbers them. Text is bound byte
    // for byte, whatever it holds (bytes that are not UTF-8, NUL included).
    void bind(int index, std::string_view text);
    void bind(int index, std::int64_t number);
    void bind_null(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    std::string text(int column) const;
    std::int64_t number(int column) const;
    bool is_null(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    int bind_result_ = SQLITE_OK;
};

// Runs SQL that takes no parameters (schema, pragmas, transactions); the
// result code.
int execute(sqlite3* db, const char* sql);

}  // namespace ovrel::store
