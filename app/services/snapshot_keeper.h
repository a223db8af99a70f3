#pragma once

#include "app/store/local_store.h"
#include "app/workflow/snapshot.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ovrel {

// The machine's snapshots, kept in the local store with the time and this
// program's version. Whatever the store has to say (it could not be opened,
// a write failed, a damaged file was kept aside) goes to `tell`, once;
// nothing of it reaches the caller, so no work on a module waits or fails
// for the store.
//
// keep() may be called from any thread, one call at a time being carried
// out; it takes the store's time only (a few milliseconds, more only while
// the other program writes).
class SnapshotKeeper {
public:
    using Tell = std::function<void(const std::string& message)>;

    // Opens the store in `folder` (the program's own when empty) and tells
    // at once what its opening has to say.
    SnapshotKeeper(const std::filesystem::path& folder, Tell tell);

    void keep(const Snapshot& snapshot) noexcept;
    // keep() as the machine's callback; shares this keeper.
    static std::function<void(const Snapshot&)> callback(std::shared_ptr<SnapshotKeeper> keeper);

    // The snapshot before the module's last firmware update while no
    // read-out of it has been kept since (form::unseen_update); nothing when
    // the store has none or cannot be read.
    std::optional<Snapshot> before_update(const std::string& serial) noexcept;
    // before_update() as the machine's UpdateServices::snapshot_before_update.
    static std::function<std::optional<Snapshot>(const std::string&)> before_update_callback(
        std::shared_ptr<SnapshotKeeper> keeper);

private:
    void tell_news();

    std::mutex mutex_;
    store::LocalStore store_;
    Tell tell_;
};

}  // namespace ovrel
