#pragma once

#include "app/store/local_store.h"
#include "app/store/operation_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::store {

// Which records a listing takes: every field left empty takes all.
struct RecordFilter {
    std::string serial_or_mac;  // the module's serial number or MAC address, exactly
    std::string since;  // UTC date or time ("2026-12-01" or "2026-12-01T08:00:00Z"): records started then or later
    std::optional<std::int64_t> limit;
};

// Writes the row of an operation that begins (its outcome `started`) in a
// transaction of its own, so that a program that dies in the middle still
// leaves it. The row's id, or 0 when the store is out of use or the write
// failed (the store then says why, once).
std::int64_t begin_record(LocalStore& store, const OperationRecord& record);

// Writes the end of the operation begun as `record.id` (every field as it
// now stands), in one transaction. False when nothing was written.
bool end_record(LocalStore& store, const OperationRecord& record);

// The records taken by `filter`, newest first.
std::vector<OperationRecord> list_records(LocalStore& store, const RecordFilter& filter);

// Whether a record of `operation` on the module with this serial number
// ended `done`.
bool has_done(LocalStore& store, std::string_view serial, Operation operation);

// Deletes the records started before `utc_date` and the snapshots taken
// before it; how many records went, or nullopt when the store failed or the
// date is not one (is_utc_date_or_time).
std::optional<std::int64_t> prune_before(LocalStore& store, std::string_view utc_date);

// Whether `text` is a UTC date ("2026-12-01") or time
// ("2026-12-01T08:00:00Z") as the record writes them, which a filter or a
// prune compares with.
bool is_utc_date_or_time(std::string_view text);

// The SHA-256 digest, in lower-case hex, that a record keeps of the two
// settings strings as read or written (never the strings themselves).
std::string settings_digest(std::string_view network_string, std::string_view monitoring_string);

}  // namespace ovrel::store
