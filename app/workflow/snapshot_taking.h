#pragma once

#include "app/workflow/module_steps.h"
#include "app/workflow/snapshot.h"
#include "app/workflow/update_services.h"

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

}  // namespace ovrel
