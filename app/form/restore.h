#pragma once

// Putting back what a module held when one of its snapshots was taken: which
// settings differ from what it holds now, the rows the installer chooses
// from, and the form filled from a snapshot. The window's File › Restore
// settings..., its offer after a firmware update and `ovrel-cli restore`
// share these, so all three name the same settings.

#include "app/form/settings_form.h"
#include "app/store/snapshots.h"
#include "app/workflow/snapshot.h"
#include "module_link/cfg.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::form {

// A snapshot's two strings as records, read as the module's strings are read;
// their get_string() gives the strings' fields back byte for byte.
struct SnapshotRecords {
    network_settings net;
    monitor_settings mon;
};
SnapshotRecords records_of(const Snapshot& snapshot);

// The settings that differ between the snapshot and the records the module
// holds now, once each, in the strings' order, by the labels messages use
// (a place no field shows by its record member's name). Never a value: the
// receiver password is only named.
std::vector<std::string> restore_differences(const Snapshot& earlier, const network_settings& net,
                                             const monitor_settings& mon);

// One row of the list File › Restore settings... shows.
struct RestoreRow {
    std::int64_t id = 0;
    std::string taken_at;  // UTC, as the store keeps it
    std::string why;
    std::string firmware;
    std::size_t differing = 0;  // how many settings differ from the module's now
};

// The rows for the snapshots, in their order (the store gives newest first).
std::vector<RestoreRow> restore_rows(const std::vector<store::StoredSnapshot>& snapshots, const network_settings& net,
                                     const monitor_settings& mon);

// The form as the window would show the snapshot's settings, and the keys
// whose values differ from `current` (what the form shows now), in the
// strings' order: what File › Restore settings... marks as changed.
struct RestoredForm {
    FormValues form;
    std::vector<std::string> changed;
};
RestoredForm restored_form(const Snapshot& earlier, const FormValues& current);

// The snapshot the next read-out after a firmware update is compared with:
// the newest "before update" one of `snapshots` (newest first, one module's),
// when no read-out was kept after it. Once the read-out after the update is
// kept, this is nothing, so the comparison is offered once.
std::optional<store::StoredSnapshot> unseen_update(const std::vector<store::StoredSnapshot>& snapshots);

// The message that offers to restore the settings an update changed.
std::string update_changed_message(const std::vector<std::string>& labels);

}  // namespace ovrel::form
