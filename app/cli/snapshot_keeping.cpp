/*
 * Creates the command's one SnapshotKeeper on first use and passes both snapshots and operation
 * records through it.
 */
#include "app/cli/snapshot_keeping.h"

#include "app/workflow/snapshot_taking.h"

namespace ovrel::cli {

SnapshotKeeper& CommandSnapshots::keeper() {
    if (!keeper_) {
        keeper_ = std::make_unique<SnapshotKeeper>(std::filesystem::path(),
                                                   [this](const std::string& text) { out_.aside(text); });
    }
    return *keeper_;
}

void CommandSnapshots::keep(const ModuleSession& module, SnapshotReason why) {
    SnapshotKeeper& kept_by = keeper();
    keep_snapshot([&kept_by](const Snapshot& snapshot) { kept_by.keep(snapshot); }, module.as_read(), why);
}

RecordWriter CommandSnapshots::record_writer() {
    // Both callbacks capture this object, so it must outlive the writer. Making the writer opens
    // nothing; the keeper is created when a callback first runs.
    return {[this](const store::OperationRecord& record) { return keeper().begin_record(record); },
            [this](const store::OperationRecord& record) { keeper().end_record(record); }};
}

}  // namespace ovrel::cli
