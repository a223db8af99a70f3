#pragma once

#include "app/store/local_store.h"
#include "app/store/statement.h"

#include <vector>

#include <sqlite3.h>

namespace ovrel::store {

// Every row `query` gives, each made into a value by `row_of`. A query that
// fails puts the store out of use (it says why, once) and gives nothing,
// never the rows read before the failure.
template <typename Row, typename RowOf>
std::vector<Row> all_rows(LocalStore& store, Statement& query, RowOf row_of) {
    std::vector<Row> found;
    int code = SQLITE_ERROR;
    while ((code = query.step()) == SQLITE_ROW) found.push_back(row_of(query));
    if (code != SQLITE_DONE) {
        store.failed("read", sqlite3_errstr(code));
        found.clear();
    }
    return found;
}

}  // namespace ovrel::store
