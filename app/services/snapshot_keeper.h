#pragma once

#include "app/store/local_store.h"
#include "app/store/operation_record.h"
#include "app/workflow/operation_recorder.h"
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
// It writes the record of operations too, adding what the caller does not
// know: this program's version, the host's name, and the snapshot kept
// during the operation (the read-out's, or the one before a save or an
// update), which is what the record relates to.
//
// keep() and the record's calls may be called from any thread, one call at
// a time being carried out; each takes the store's time only (a few
// milliseconds, more only while the other program writes).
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
    // The record's start (its id, 0 when not written) and its end.
    std::int64_t begin_record(store::OperationRecord record) noexcept;
    void end_record(store::OperationRecord record) noexcept;
    // The two as the machine's writer; shares this keeper.
    static RecordWriter record_writer(const std::shared_ptr<SnapshotKeeper>& keeper);

private:
    void tell_news();

    std::mutex mutex_;
    store::LocalStore store_;
    Tell tell_;
    const std::string host_;
    // The snapshot kept since the last record began, if any.
    std::optional<std::int64_t> snapshot_since_begin_;
};

}  // namespace ovrel
