#include "app/station/module_run.h"

#include "app/workflow/firmware_release.h"

#include <chrono>

namespace ovrel::station {

namespace {

// The steps up to the record; the result is filled as far as they get.
void take_steps(StationModule& module, StationRecord& record, StationProgress& progress, const RunOptions& options,
                ModuleResult& result, ModuleIdentity& before) {
    progress.step(Step::reading);
    before = module.read();
    result.serial = before.serial;
    result.mac = before.mac;
    result.firmware = before.firmware;
    progress.found(before.serial);
    // Checked before anything is written: a module sent through twice by
    // mistake keeps what it was given the first time.
    if (!options.allow_repeat && record.has_passed(before.serial)) throw StepFailed{reason_already_done};
    record.begin(before);
    module.keep_snapshot();
    progress.step(Step::writing);
    module.write_profile();
    // The module's reply carries its line end; the cloud's name does not.
    if (!options.update || is_same_version(before.firmware, options.latest_version)) return;

    progress.step(Step::updating);
    module.update_firmware([&](int percent) { progress.progress(percent); });
    progress.step(Step::restarting);
    const ModuleIdentity after = module.reconnect();
    progress.step(Step::checking);
    if (after.serial != before.serial) throw StepFailed{"another module answers after the update"};
    result.firmware = after.firmware;
    if (!is_same_version(after.firmware, options.latest_version)) throw StepFailed{reason_not_updated};
    module.check_profile_kept();
}

}  // namespace

std::optional<ModuleResult> run_module(const std::string& port, StationModule& module, StationRecord& record,
                                       StationProgress& progress, const RunOptions& options, const Clock& clock) {
    progress.step(Step::waiting);
    if (!module.wait_for_module()) return std::nullopt;
    const Clock::time_point started = clock.now();
    ModuleResult result;
    result.port = port;
    ModuleIdentity before;
    try {
        take_steps(module, record, progress, options, result, before);
        result.passed = true;
    } catch (const StepFailed& failed) {
        result.reason = failed.reason;
        result.stopped_answering = failed.stopped_answering;
        if (result.serial.empty()) result.serial = failed.serial;
    }
    progress.step(Step::recording);
    result.seconds = std::chrono::duration<double>(clock.now() - started).count();
    // A refused repeat is recorded too, as a failure: the record shows who
    // tried to send a module through twice, and its PASS stays the only one.
    if (auto problem = record.keep(result, before)) {
        result.passed = false;
        result.reason = *problem;
    }
    return result;
}

}  // namespace ovrel::station
