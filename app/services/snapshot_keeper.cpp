/*
 * Puts a lock around a local store of snapshots and operation records, and keeps store failures
 * away from the work being recorded: the noexcept methods swallow exceptions and pass waiting
 * store messages to tell_. begin_record() clears snapshot_since_begin_, keep() fills it and
 * end_record() attaches it, which links a record to the snapshot kept during it. The callbacks
 * handed out hold a shared_ptr, so the keeper lives as long as they do.
 */
#include "app/services/snapshot_keeper.h"

#include "app/form/restore.h"
#include "app/store/operation_records.h"
#include "app/store/snapshots.h"
#include "platform/host.h"
#include "ovrel/build_settings.h"

#include <chrono>

namespace ovrel {

namespace {

std::filesystem::path folder_or_default(const std::filesystem::path& folder) {
    return folder.empty() ? store::LocalStore::default_folder() : folder;
}

}  // namespace

SnapshotKeeper::SnapshotKeeper(const std::filesystem::path& folder, Tell tell)
    : store_(folder_or_default(folder)), tell_(std::move(tell)), host_(platform::host_name()) {
    // Passes on a message the store may have from being opened. No lock is needed, as no other
    // thread can reach this object yet.
    tell_news();
}

void SnapshotKeeper::keep(const Snapshot& snapshot) noexcept {
    try {
        std::lock_guard lock(mutex_);
        const store::AddOutcome added =
            store::add_snapshot(store_, snapshot, std::chrono::system_clock::now(), build_settings::program_version);
        // The same as the newest: that one stands for this moment too.
        if (added != store::AddOutcome::not_stored) {
            // The outcome carries no id, so the newest snapshot of this serial is looked up for
            // it.
            if (const auto newest = store::newest_snapshot(store_, snapshot.serial)) snapshot_since_begin_ = newest->id;
        }
        tell_news();
    } catch (...) {
        // A message that could not be passed on: the snapshot is all that is lost.
    }
}

std::function<void(const Snapshot&)> SnapshotKeeper::callback(std::shared_ptr<SnapshotKeeper> keeper) {
    return [keeper = std::move(keeper)](const Snapshot& snapshot) { keeper->keep(snapshot); };
}

std::optional<Snapshot> SnapshotKeeper::before_update(const std::string& serial) noexcept {
    try {
        std::lock_guard lock(mutex_);
        const auto found = form::unseen_update(store::list_snapshots(store_, serial));
        tell_news();
        if (found) return found->snapshot;
    } catch (...) {
        // Nothing to compare with: the read-out goes on as any other.
    }
    return std::nullopt;
}

std::function<std::optional<Snapshot>(const std::string&)> SnapshotKeeper::before_update_callback(
    std::shared_ptr<SnapshotKeeper> keeper) {
    return [keeper = std::move(keeper)](const std::string& serial) { return keeper->before_update(serial); };
}

// The record is taken by value, so that version and host can be filled in over whatever the caller
// left there. An exception gives 0 in place of an id.
std::int64_t SnapshotKeeper::begin_record(store::OperationRecord record) noexcept {
    try {
        std::lock_guard lock(mutex_);
        snapshot_since_begin_.reset();
        record.tool_version = build_settings::program_version;
        record.host = host_;
        const std::int64_t id = store::begin_record(store_, record);
        tell_news();
        return id;
    } catch (...) {
        return 0;
    }
}

void SnapshotKeeper::end_record(store::OperationRecord record) noexcept {
    try {
        std::lock_guard lock(mutex_);
        record.tool_version = build_settings::program_version;
        record.host = host_;
        // A snapshot the caller named wins; otherwise the one kept since the last begin_record()
        // is used, if there is one.
        if (!record.snapshot_id) record.snapshot_id = snapshot_since_begin_;
        store::end_record(store_, record);
        tell_news();
    } catch (...) {
        // The record's start stays as it was written.
    }
}

RecordWriter SnapshotKeeper::record_writer(const std::shared_ptr<SnapshotKeeper>& keeper) {
    RecordWriter writer;
    writer.begin = [keeper](const store::OperationRecord& record) { return keeper->begin_record(record); };
    writer.end = [keeper](const store::OperationRecord& record) { keeper->end_record(record); };
    return writer;
}

// Outside the constructor this runs with mutex_ held, so a slow tell_ makes other threads' calls
// wait. The message is taken from the store even when tell_ is empty.
void SnapshotKeeper::tell_news() {
    if (!store_.has_message()) return;
    const std::string message = store_.take_message();
    if (tell_) tell_(message);
}

}  // namespace ovrel
