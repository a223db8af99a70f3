#pragma once

#include "app/store/local_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovrel::store {

// The records a station has made that the line's database does not have
// yet, oldest first. Each is kept under its unique key (the line's database
// takes a key once, so a record sent twice is kept once there) with its
// fields as the sender encodes them.
inline constexpr const char* line_outbox_schema =
    "CREATE TABLE line_outbox ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " record_key TEXT NOT NULL UNIQUE,"
    " payload TEXT NOT NULL);";

struct PendingLineRecord {
    std::int64_t id = 0;
    std::string key;
    std::string payload;
};

// Keeps a record to be sent; false when the store could not take it (it then
// says why).
bool add_pending(LocalStore& store, const std::string& key, const std::string& payload);
// Updates the payload of a record still waiting (its hand-off failed after
// it was made); false when it is not waiting any more.
bool replace_pending(LocalStore& store, const std::string& key, const std::string& payload);
// The oldest `limit` records waiting, in the order they were made.
std::vector<PendingLineRecord> pending(LocalStore& store, std::int64_t limit);
// The record is in the line's database now.
bool remove_pending(LocalStore& store, std::int64_t id);

}  // namespace ovrel::store
