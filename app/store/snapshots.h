#pragma once

#include "app/store/local_store.h"
#include "app/workflow/snapshot.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::store {

// How many snapshots of one module are kept: the oldest go first.
inline constexpr int snapshots_kept_per_module = 50;

// A snapshot as the store holds it.
struct StoredSnapshot {
    std::int64_t id = 0;
    std::string taken_at;  // UTC, "2026-12-19T20:33:57Z"
    std::string why;       // reason_text() of its reason
    std::string tool_version;
    Snapshot snapshot;
};

enum class AddOutcome { added, same_as_newest, not_stored };

// Stores `snapshot` unless the newest one of the same serial number has the
// same reason and the same identity and strings (only the time and the
// tool's version would differ), then drops that module's snapshots beyond
// the newest 50. not_stored when the store is out of use or the write
// failed (the store then says why, once).
AddOutcome add_snapshot(LocalStore& store, const Snapshot& snapshot, std::chrono::system_clock::time_point taken_at,
                        std::string_view tool_version);

// The snapshots of the module with this serial number, newest first; the
// serial number is compared byte for byte. Empty when the store is out of
// use.
std::vector<StoredSnapshot> list_snapshots(LocalStore& store, std::string_view serial);

// The newest snapshot of the module, if any.
std::optional<StoredSnapshot> newest_snapshot(LocalStore& store, std::string_view serial);

}  // namespace ovrel::store
