/*
 * Turns read-outs into snapshots, passes them to a keeping callback, and compares a later read-out
 * with the snapshot a lookup returns. The keeping and comparing functions do nothing when their
 * callback is empty or either settings string is missing. Both are noexcept and turn a failure
 * into no result, so callers cannot tell it from having nothing to do.
 */
#include "app/workflow/snapshot_taking.h"

#include "app/form/restore.h"

#include "common/diagnostics.h"
#include "common/trimmed.h"

namespace ovrel {

Snapshot snapshot_of(const module_steps::ReadOut& readout, SnapshotReason why) {
    Snapshot snapshot;
    snapshot.why = why;
    snapshot.serial = readout.serial_read;
    snapshot.mac = trimmed(readout.unit.mac_address);
    snapshot.firmware = trimmed(readout.firmware_reply);
    snapshot.network_string = readout.network_string;
    snapshot.monitoring_string = readout.monitoring_string;
    return snapshot;
}

void keep_snapshot(const std::function<void(const Snapshot&)>& keep, const module_steps::ReadOut& readout,
                   SnapshotReason why) noexcept {
    if (!keep || readout.network_string.empty() || readout.monitoring_string.empty()) return;
    try {
        keep(snapshot_of(readout, why));
    } catch (...) {
        try {
            diag("The snapshot of the module was not kept");
        } catch (...) {  // nothing more to do: the work goes on
        }
    }
}

std::optional<UpdateChanges> changes_since_update(
    const std::function<std::optional<Snapshot>(const std::string& serial)>& before_update,
    const module_steps::ReadOut& readout) noexcept {
    if (!before_update || readout.network_string.empty() || readout.monitoring_string.empty()) return std::nullopt;
    try {
        // snapshot_of fills its serial from this same untrimmed field, so both sides use the same
        // form of the number.
        std::optional<Snapshot> before = before_update(readout.serial_read);
        if (!before) return std::nullopt;
        std::vector<std::string> labels = form::restore_differences(*before, readout.net, readout.mon);
        if (labels.empty()) return std::nullopt;
        diag("The module's settings differ from before its firmware update: " + std::to_string(labels.size()));
        // Moving `before` is possible only here, after the comparison has finished reading it.
        return UpdateChanges{std::move(*before), std::move(labels)};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ovrel
