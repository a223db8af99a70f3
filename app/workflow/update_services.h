#pragma once

#include "app/workflow/firmware_release.h"
#include "app/workflow/operation_recorder.h"
#include "app/workflow/snapshot.h"
#include "common/bytes.h"
#include "common/serial_response.h"
#include "common/working_files.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovrel {

// The latest firmware the cloud offers, as far as the machine needs it. The
// window converts the cloud's description into this once at start-up.
struct FirmwareDescription {
    std::string version_name;
    std::string download_url;
    FirmwareRelease release{};  // shown only
};

// One run of the boot loader on its own thread.
//
// The machine keeps the object alive until wait() has returned, because the
// run calls back into the machine until its thread has ended. A run that could
// not open its port reports port_in_use from inside its making and its
// update() then starts nothing.
class LoaderRun {
public:
    virtual ~LoaderRun() = default;

    // Starts the run on the loader's thread and returns at once.
    virtual void update() = 0;

    // Blocks until the loader's thread has ended; returns at once when no run
    // was started or it has already ended. Never called from the loader thread.
    virtual void wait() = 0;
};

// The outside services a firmware update needs, handed in so that the machine
// does not depend on the cloud client or the loader directly.
struct UpdateServices {
    // (the image's label, outcome); called once per run, from the loader thread,
    // or from the caller's thread while start_loader runs (port_in_use).
    using CompleteCallback = std::function<void(const std::string& file, serialResponse status)>;
    // A whole number from 0 to 99 before each block of the transfer.
    using PercentCallback = std::function<void(int percentage)>;

    // Downloads the package at `url`, decrypts and verifies it and gives the
    // image, held in memory: what is verified is what the loader run gets, and
    // no file of the working folder is written or read for it. Nothing when
    // refused; may throw on a transport fault, a malformed answer or a package
    // that does not verify.
    std::function<std::optional<Bytes>(const std::string& url)> download_firmware;

    // Makes a download in progress give up at once (download_firmware then
    // throws), and any later one fail. Called when the window closes, so that
    // closing does not wait for a slow or stalled download. May be empty.
    std::function<void()> abandon_download;

    // Makes a loader run on `port` that sends `image`; `file` labels its
    // completion report. May call the complete callback (port_in_use) before
    // it returns.
    std::function<std::shared_ptr<LoaderRun>(const std::string& port, const std::string& file, Bytes image,
                                             CompleteCallback on_complete, PercentCallback on_percent)>
        start_loader;

    // Keeps a snapshot of the module as read: after a read-out, before a
    // save and before an update's download. Called on the state thread, so
    // it must be quick; what it throws is dropped, since no work on the
    // module may fail for it. May be empty.
    std::function<void(const Snapshot&)> keep_snapshot;

    // The snapshot taken before the last firmware update of the module with
    // this serial number, while no read-out of it has been kept since (the
    // read-out after an update is compared with it, once). Called on the
    // state thread after a read-out, before its snapshot is kept; what it
    // throws is dropped. May be empty.
    std::function<std::optional<Snapshot>(const std::string& serial)> snapshot_before_update;
    // Writes the record of each operation on the module (a read-out, a save,
    // a firmware update): its start as it begins, its end as it ends. On the
    // state thread, like keep_snapshot, and as quick; what it throws is
    // dropped. Either may be empty.
    RecordWriter record;
};

}  // namespace ovrel
