#include "app/workflow/snapshot_taking.h"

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

}  // namespace ovrel
