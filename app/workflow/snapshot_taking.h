#pragma once

#include "app/workflow/module_steps.h"
#include "app/workflow/snapshot.h"
#include "app/workflow/update_services.h"

#include <optional>
#include <string>
#include <vector>

namespace ovrel {

// The snapshot of what a read-out found: the identity replies without their
// line ends, the settings strings exactly as read.
Snapshot snapshot_of(const module_steps::ReadOut& readout, SnapshotReason why);

// Hands the read-out's snapshot to `keep`, when there is one to keep and the
// read-out reached the settings strings (a module that never answered left
// nothing to remember). Whatever `keep` throws stays here: the work on the
// module goes on as if nothing had been kept.
void keep_snapshot(const std::function<void(const Snapshot&)>& keep, const module_steps::ReadOut& readout,
                   SnapshotReason why) noexcept;

// What a firmware update changed of a module's settings: the snapshot taken
// before it and the labels of the settings the read-out holds otherwise.
struct UpdateChanges {
    Snapshot before;
    std::vector<std::string> labels;
};

// The read-out's settings against the snapshot `before_update` gives for its
// serial number; nothing when there is none or nothing differs. Whatever the
// lookup throws stays here, as keep_snapshot's does.
std::optional<UpdateChanges> changes_since_update(
    const std::function<std::optional<Snapshot>(const std::string& serial)>& before_update,
    const module_steps::ReadOut& readout) noexcept;

}  // namespace ovrel
