#pragma once

#include "app/cli/module_session.h"
#include "app/cli/output.h"
#include "app/services/snapshot_keeper.h"
#include "app/workflow/operation_recorder.h"
#include "app/workflow/snapshot.h"

#include <memory>

namespace ovrel::cli {

// The local store for one command: opened at the first snapshot, so that a
// command that keeps none never touches it. What the store has to say goes
// to the person once (standard error, or the JSON's messages); the command
// goes on whatever the store does.
class CommandSnapshots {
public:
    explicit CommandSnapshots(Output& out) : out_(out) {}

    // What `module` has read so far, with the reason.
    void keep(const ModuleSession& module, SnapshotReason why);
    // The record of the command's operation, written through the same
    // store, so that it relates to the snapshot kept meanwhile.
    RecordWriter record_writer();

private:
    SnapshotKeeper& keeper();

    Output& out_;
    std::unique_ptr<SnapshotKeeper> keeper_;
};

}  // namespace ovrel::cli
