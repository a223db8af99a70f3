/*
 * Works out what putting a snapshot back would change, and fills the form for doing so. records_of
 * parses the snapshot's two strings, and both the list of differences and the restored form start
 * from those records. Nothing here writes to the module or the store; callers get names, rows, a
 * filled form or a message text.
 */
#include "app/form/restore.h"

#include "app/form/kept_fields.h"
#include "app/form/settings_json.h"

namespace ovrel::form {

SnapshotRecords records_of(const Snapshot& snapshot) {
    SnapshotRecords records;
    records.net.parse(snapshot.network_string);
    records.mon.parse(snapshot.monitoring_string);
    return records;
}

std::vector<std::string> restore_differences(const Snapshot& earlier, const network_settings& net,
                                             const monitor_settings& mon) {
    const SnapshotRecords then = records_of(earlier);
    // Writing the snapshot's strings and reading them back is what a restore
    // does; every place that would then read otherwise than now is a change.
    return not_kept_names(not_kept(then.net, then.mon, net, mon));
}

std::vector<RestoreRow> restore_rows(const std::vector<store::StoredSnapshot>& snapshots, const network_settings& net,
                                     const monitor_settings& mon) {
    std::vector<RestoreRow> rows;
    rows.reserve(snapshots.size());
    for (const store::StoredSnapshot& stored : snapshots) {
        // The count is of distinct names, not of string places: an address and a host name that
        // share one label and both differ add 1.
        rows.push_back({stored.id, stored.taken_at, stored.why, stored.snapshot.firmware,
                        restore_differences(stored.snapshot, net, mon).size()});
    }
    return rows;
}

RestoredForm restored_form(const Snapshot& earlier, const FormValues& current) {
    const SnapshotRecords then = records_of(earlier);
    RestoredForm restored;
    fill_form(restored.form, then.mon, then.net);
    restored.changed = differing_keys(current, restored.form);
    return restored;
}

// Relies on the newest-first order, since the first entry with either reason decides and entries
// with other reasons are passed over. A list of read_out, before_update gives nothing;
// before_update, read_out gives its first entry.
std::optional<store::StoredSnapshot> unseen_update(const std::vector<store::StoredSnapshot>& snapshots) {
    for (const store::StoredSnapshot& stored : snapshots) {
        if (stored.why == reason_text(SnapshotReason::before_update)) return stored;
        // A read-out since the update has already been compared.
        if (stored.why == reason_text(SnapshotReason::read_out)) return std::nullopt;
    }
    return std::nullopt;
}

std::string update_changed_message(const std::vector<std::string>& labels) {
    std::string text = "The module's settings differ from those it held before its firmware update:\n";
    for (const std::string& label : labels) text += label + "\n";
    return text + "Restore the settings it held before the update?\n";
}

}  // namespace ovrel::form
