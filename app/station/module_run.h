#pragma once

#include "app/station/module_result.h"
#include "app/station/step.h"
#include "common/clock.h"

#include <functional>
#include <optional>
#include <string>

namespace ovrel::station {

// A step that could not be done: the short reason the FAIL line and the
// record give, and whether it was the module that stopped answering.
struct StepFailed {
    StepFailed() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a reason alone is a failure
    StepFailed(std::string why, bool stopped = false, std::string serial_read = {})
        : reason(std::move(why)), stopped_answering(stopped), serial(std::move(serial_read)) {}

    std::string reason;
    bool stopped_answering = false;
    // The serial number, when a read that failed got as far as it.
    std::string serial;
};

// What a module says of itself.
struct ModuleIdentity {
    std::string serial;
    std::string mac;
    std::string firmware;  // the version, without its line end
};

// The module on one port, as the worker drives it. Each call blocks until
// its step is done and throws StepFailed when it cannot be; each wait in it
// has a deadline, except wait_for_module, which ends when the station stops.
class StationModule {
public:
    virtual ~StationModule() = default;

    // Waits until a module answers on the port; false once the station
    // stops taking modules.
    virtual bool wait_for_module() = 0;
    // Its identity and settings; the settings stay with the module object.
    virtual ModuleIdentity read() = 0;
    // Keeps what was read in the local store before anything is written.
    virtual void keep_snapshot() = 0;
    // The profile through the save's checks, written, then read back.
    virtual void write_profile() = 0;
    // The boot command and the loader's transfer; `percent` gets its progress.
    virtual void update_firmware(const std::function<void(int)>& percent) = 0;
    // Once the module has restarted: what it says of itself now. Compared
    // with the profile there too (check_profile_kept).
    virtual ModuleIdentity reconnect() = 0;
    // The settings read again hold the profile.
    virtual void check_profile_kept() = 0;
    // Returns once the module with `serial` is no longer on the port: the
    // cable pulled, or another serial number answers. Ends early when the
    // station is being stopped.
    virtual void wait_until_gone(const std::string& serial) = 0;
};

// The record of the modules done, local and, when asked for, the line's.
class StationRecord {
public:
    virtual ~StationRecord() = default;
    // Whether the module already has a PASS.
    virtual bool has_passed(const std::string& serial) = 0;
    // The module is taken: its record is begun before anything is written,
    // so that a station that dies in the middle still leaves it (as started).
    virtual void begin(const ModuleIdentity& module) = 0;
    // Keeps the result (ending the record begun, or making it whole when
    // none was begun: a module refused or not read). A record that could not be kept is the reason it
    // gives (the module then fails: a module not recorded must not leave the
    // line as done); nothing when it was kept.
    virtual std::optional<std::string> keep(const ModuleResult& result, const ModuleIdentity& before) = 0;
};

// What the worker tells as it goes.
class StationProgress {
public:
    virtual ~StationProgress() = default;
    virtual void found(const std::string& serial) = 0;
    virtual void step(Step step) = 0;
    virtual void progress(int percent) = 0;
};

struct RunOptions {
    bool update = false;
    std::string latest_version;  // the cloud's, when update
    bool allow_repeat = false;
};

// The reasons a FAIL line gives for the station's own checks.
inline constexpr const char* reason_already_done = "already done";
inline constexpr const char* reason_not_updated = "still runs the old firmware after the update";

// One module from its first answer to its record: read, snapshot, profile
// with its read-back, the update and the health check after it when asked
// for and the module's version is not the latest, then the record. Does not
// wait for the module to go; the worker does that after telling the result.
// Nothing when the station stopped before a module answered.
std::optional<ModuleResult> run_module(const std::string& port, StationModule& module, StationRecord& record,
                                       StationProgress& progress, const RunOptions& options, const Clock& clock);

}  // namespace ovrel::station
