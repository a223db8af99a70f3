#include "app/cli/snapshot_keeping.h"

#include "app/workflow/snapshot_taking.h"

namespace ovrel::cli {

void CommandSnapshots::keep(const ModuleSession& module, SnapshotReason why) {
    if (!keeper_) {
        keeper_ = std::make_unique<SnapshotKeeper>(std::filesystem::path(),
                                                   [this](const std::string& text) { out_.aside(text); });
    }
    SnapshotKeeper& keeper = *keeper_;
    keep_snapshot([&keeper](const Snapshot& snapshot) { keeper.keep(snapshot); }, module.as_read(), why);
}

}  // namespace ovrel::cli
