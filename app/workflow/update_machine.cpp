#include "app/workflow/update_machine.h"

#include "app/workflow/machine_messages.h"
#include "app/workflow/snapshot_taking.h"
#include "common/diagnostics.h"
#include "common/trimmed.h"
#include "loader/frames.h"
#include "platform/adapter_identity.h"
#include "platform/serial_port.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace ovrel {

namespace {

using Send = ViewCache::Send;
using Kind = MachineEvent::Kind;
using WakeOn = MachineInbox::WakeOn;

constexpr double short_pause_s = 0.1;    // between read-out steps and per waiting pass
constexpr double connect_pause_s = 3.0;  // before the port is opened
constexpr double boot_step_pause_s = 1.0;

using machine_messages::cloud_failure;
using machine_messages::could_not_connect;
using machine_messages::module_failure;

// The machine's state for each read-out step.
constexpr states state_of(module_steps::ReadStep step) {
    switch (step) {
    case module_steps::ReadStep::firmware: return states::getFirmwareVersion;
    case module_steps::ReadStep::mac: return states::getMac;
    case module_steps::ReadStep::serial: return states::getSerial;
    case module_steps::ReadStep::network: return states::getNetSettings;
    case module_steps::ReadStep::monitoring: return states::getMonSettings;
    }
    return states::bombOut;
}

// Where a read-out goes once `step` has succeeded: the next step in the
// order ovrel-cli takes too, or idle after the last.
constexpr states after_read_step(module_steps::ReadStep step) {
    const auto& order = module_steps::read_out_order;
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        if (order[i] == step) return state_of(order[i + 1]);
    }
    return states::idle;
}

}  // namespace

UpdateMachine::UpdateMachine(UpdateView& view_, UpdateServices services_, Sleeper& sleeper_, LinkTimings link_timings_)
    : view(view_),
      cache(view_),
      services(std::move(services_)),
      sleeper(sleeper_),
      link_timings(link_timings_),
      recorder_(services.record),
      state_thread_([this] { thread_main(); }) {}

UpdateMachine::~UpdateMachine() {
    close();
    wait_for_loader();
}

// --- GUI thread ---------------------------------------------------------------

bool UpdateMachine::OnConnect() {
    // A run still under way is not ended by Connect; a transfer still reading
    // the image keeps the port. A run that has reached its end but is still
    // closing its link takes the press as the next run's start.
    if (!connect_possible()) return false;
    start_thread_after_close();
    inbox_.post(MachineEvent(Kind::connect));
    return true;
}

bool UpdateMachine::requestStop() {
    if (writing_to_module()) return false;
    stateDump();
    inbox_.post(MachineEvent(Kind::stop));
    return true;
}

void UpdateMachine::close() {
    if (!state_thread_.joinable()) return;
    stateDump();
    inbox_.post(MachineEvent(Kind::close));
    // A download can take minutes, or wait half a minute on a stalled
    // connection; the window must not wait for it.
    if (services.abandon_download) services.abandon_download();
    state_thread_.join();
}

bool UpdateMachine::requestSave(network_settings net, monitor_settings mon, store::Operation operation) {
    if (!isIdle()) return false;
    MachineEvent event(Kind::save, run_id_.load());
    event.net = std::move(net);
    event.mon = std::move(mon);
    event.operation = operation;
    inbox_.post(std::move(event));
    return true;
}

bool UpdateMachine::requestSave() { return requestSave(net_record(), mon_record()); }

void UpdateMachine::record_save_declined(store::Outcome outcome, std::string message) {
    if (!isIdle()) return;
    MachineEvent event(Kind::save_declined, run_id_.load());
    event.declined = outcome;
    event.message = std::move(message);
    inbox_.post(std::move(event));
}

bool UpdateMachine::OnUpdate() {
    if (!in_run_.load() || !run_live_.load()) return false;
    const states state = STATE.load();
    if (state != states::idle && state != states::notConnectedIdle) return false;
    inbox_.post(MachineEvent(Kind::update, run_id_.load()));
    return true;
}

// --- any thread ---------------------------------------------------------------

bool UpdateMachine::writing_to_module() const {
    if (loader_busy_.load()) return true;
    return in_run_.load() && press_or_write_in_progress(STATE.load());
}

bool UpdateMachine::isIdle() const { return in_run_.load() && run_live_.load() && STATE.load() == states::idle; }

network_settings UpdateMachine::net_record() const {
    std::lock_guard lock(records_mutex_);
    return published_.net;
}

monitor_settings UpdateMachine::mon_record() const {
    std::lock_guard lock(records_mutex_);
    return published_.mon;
}

Unit UpdateMachine::unit_record() const {
    std::lock_guard lock(records_mutex_);
    return published_.unit;
}

std::string UpdateMachine::device_firmware() const {
    std::lock_guard lock(records_mutex_);
    return published_.firmware_reply;
}

void UpdateMachine::set_port(std::string port_) {
    std::lock_guard lock(settings_mutex);
    port = std::move(port_);
}

std::string UpdateMachine::current_port() const {
    std::lock_guard lock(settings_mutex);
    return port;
}

void UpdateMachine::set_operator(std::string operator_name) {
    std::lock_guard lock(settings_mutex);
    operator_name_ = std::move(operator_name);
}

void UpdateMachine::set_firmware(std::optional<FirmwareDescription> firmware_) {
    std::lock_guard lock(settings_mutex);
    firmware = std::move(firmware_);
}

std::optional<FirmwareDescription> UpdateMachine::latest_firmware() const {
    std::lock_guard lock(settings_mutex);
    return firmware;
}

void UpdateMachine::wait_for_loader() {
    std::shared_ptr<LoaderRun> run;
    {
        std::lock_guard lock(loader_mutex);
        run = loader_run;
    }
    if (!run) return;
    run->wait();
    std::lock_guard lock(loader_mutex);
    if (loader_run == run) loader_run.reset();
}

void UpdateMachine::stateDump() const { diag("State: " + std::string(to_string(STATE.load()))); }

void UpdateMachine::ovrel_callback(serialResponse result) { link_closed(run_id_.load(), result); }

void UpdateMachine::update_complete_callback(const std::string& file, serialResponse status) {
    loader_ended(run_id_.load(), file, status);
}

void UpdateMachine::link_closed(std::uint64_t run, serialResponse result) {
    MachineEvent event(Kind::link_closed, run);
    event.status = result;
    inbox_.post(std::move(event));
}

void UpdateMachine::loader_ended(std::uint64_t run, const std::string& file, serialResponse status) {
    // The loader run has reached its outcome: a new run may start. Only the
    // loader knows when, also once the state thread has gone.
    if (file == firmware_image_file) loader_busy_.store(false);
    diag("status: ");
    diag(to_string(status));
    MachineEvent event(Kind::loader_ended, run);
    event.file = file;
    event.status = status;
    inbox_.post(std::move(event));
}

void UpdateMachine::percentage_callback(int percentage) { loader_progress(run_id_.load(), percentage); }

void UpdateMachine::loader_progress(std::uint64_t run, int percentage) {
    MachineEvent event(Kind::loader_progress, run);
    event.percentage = percentage;
    inbox_.post(std::move(event));
}

void UpdateMachine::start_thread_after_close() {
    if (state_thread_.joinable()) return;
    // The old thread has been joined, so its own data may be set here before
    // the new one starts.
    closing_ = false;
    state_thread_ = std::thread([this] { thread_main(); });
}

void UpdateMachine::start_run_for_test(states first) {
    start_thread_after_close();
    MachineEvent event(Kind::connect);
    event.first = first;
    inbox_.post(std::move(event));
}

// --- state thread: events -----------------------------------------------------

void UpdateMachine::set_state(states state) { STATE.store(state); }

void UpdateMachine::take_events() {
    for (MachineEvent& event : inbox_.take_all()) take(event);
    inbox_.taken();
}

void UpdateMachine::take(MachineEvent& event) {
    const bool this_run = event.run == run_id_.load();
    const bool taking_presses = in_run_.load() && run_live_.load() && !stopping_ && this_run;
    const states state = STATE.load();
    switch (event.kind) {
    case Kind::connect:
        // Only once the last run has reached its end; a press that raced
        // with a run's start belongs to no run.
        if (!run_live_.load() && !closing_) {
            connect_due_ = true;
            connect_waiting_.store(true);
            connect_first_ = event.first;
        }
        break;
    case Kind::save:
        if (taking_presses && state == states::idle) {
            readout_.net = std::move(event.net);
            readout_.mon = std::move(event.mon);
            publish_records();
            begin_record(event.operation);
            set_state(states::saveNetSettings);
            offer_no_presses();
        }
        break;
    case Kind::save_declined:
        // Nothing was sent: the module holds what was read.
        if (taking_presses && state == states::idle) {
            begin_record(store::Operation::save);
            recorder_.end(event.declined, event.message, readout_, firmware_of(readout_));
        }
        break;
    case Kind::update:
        if (taking_presses && (state == states::idle || state == states::notConnectedIdle)) {
            begin_record(store::Operation::firmware_update);
            set_state(states::requestFirmware);
            offer_no_presses();
        }
        break;
    case Kind::stop:
        // A Connect still waiting for the last run's end is called off too:
        // the installer is choosing another port.
        connect_due_ = false;
        connect_waiting_.store(false);
        if (in_run_.load() && !loader_busy_.load() && !press_or_write_in_progress(state)) {
            stopping_ = true;
            run_live_.store(false);
        }
        break;
    case Kind::close:
        closing_ = true;
        stopping_ = true;
        connect_due_ = false;
        connect_waiting_.store(false);
        run_live_.store(false);
        set_state(states::bombOut);
        break;
    case Kind::link_closed:
        if (this_run) set_state(after_link_closed(state, event.status));
        break;
    case Kind::loader_progress:
        // Shown only while the run waits for the transfer: a late report
        // must not show a transfer under the end of the run.
        if (this_run && state == states::serialFirmware) {
            cache.status("Loading " + std::to_string(event.percentage) + "%");
            cache.gauge(std::clamp(event.percentage, 0, 100));
        }
        break;
    case Kind::loader_ended:
        if (this_run) {
            const LoaderOutcome outcome = after_loader_outcome(state, event.file, event.status);
            if (outcome.tell_module_failure) {
                // A port another program holds is no silence of the module.
                recorder_.note(event.status == serialResponse::port_in_use ? store::Outcome::failed
                                                                           : store::Outcome::stopped_answering,
                               module_failure);
                view.showMessage(module_failure);
            }
            set_state(outcome.next);
        }
        break;
    }
}

// --- state thread: runs -------------------------------------------------------

void UpdateMachine::thread_main() {
    while (!closing_) {
        if (connect_due_) {
            connect_due_ = false;
            run(connect_first_);
            continue;
        }
        inbox_.wait_for_event();
        take_events();
    }
}

void UpdateMachine::pause(double seconds) {
    inbox_.wait(sleeper, std::chrono::duration<double>(seconds), WakeOn::stop_or_close);
    take_events();
}

void UpdateMachine::wait_pass(double seconds) {
    inbox_.wait(sleeper, std::chrono::duration<double>(seconds), WakeOn::any);
    take_events();
}

bool UpdateMachine::stopped() {
    // A stop posted during an exchange counts from the moment it was posted.
    take_events();
    return stopping_;
}

void UpdateMachine::tell(const std::string& text) {
    if (!stopped()) view.showMessage(text);
}

void UpdateMachine::publish_records() {
    std::lock_guard lock(records_mutex_);
    published_ = readout_;
}

void UpdateMachine::run(states first) {
    run_id_.fetch_add(1);
    stopping_ = false;
    ended_ = false;
    second_string_due_ = false;
    written_version_.reset();
    in_run_.store(true);
    connect_waiting_.store(false);
    run_live_.store(true);
    if (first == states::connect) cache.gauge(0);
    set_state(first);
    cache.enableConnect(false);
    cache.enableUpdate(false);

    std::optional<states> previous;
    // A save is two strings: once the first is stored, the second goes too,
    // even when the run is being stopped or closed, so that the module never
    // keeps half a save.
    while (!stopped() || second_string_due_) {
        if (stopped() && !second_string_due_) break;
        const states state = second_string_due_ ? states::saveMonSettings : STATE.load();
        if (state != previous && (state == states::idle || state == states::notConnectedIdle)) {
            cache.forget();
        }
        previous = state;
        run_pass(state);
    }
    finish_run();
}

void UpdateMachine::run_pass(states state) {
    switch (state) {
    case states::connect: step_connect(); break;
    case states::getFirmwareVersion: step_getFirmwareVersion(); break;
    case states::getMac: step_getMac(); break;
    case states::getSerial: step_getSerial(); break;
    case states::getNetSettings: step_getNetSettings(); break;
    case states::getMonSettings: step_getMonSettings(); break;
    case states::idle: step_idle(); break;
    case states::notConnectedIdle: step_notConnectedIdle(); break;
    case states::saveNetSettings: step_saveNetSettings(); break;
    case states::saveMonSettings: step_saveMonSettings(); break;
    case states::updateComplete: step_updateComplete(); break;
    case states::bombOut: step_bombOut(); break;
    case states::requestFirmware: step_requestFirmware(); break;
    case states::serialFirmware: step_serialFirmware(); break;
    default:
        // Reserved values have no step; waiting on one would keep the run
        // open with nothing to offer, so the run ends instead.
        diag("No step for state " + std::string(to_string(state)));
        set_state(states::bombOut);
        break;
    }
}

void UpdateMachine::finish_run() {
    // A run stopped before its end (File, Settings..., closing) did not pass
    // through bombOut: its buttons and status still show the step it was in.
    // Nothing of that is shown once the window closes.
    const bool show = !closing_;
    const bool stopped_early = !ended_;
    if (show && stopped_early) clear_state();
    // An operation that did not reach its end here was stopped by the
    // installer (File, Settings..., closing the window) unless a failure was
    // told.
    recorder_.end_as_noted(store::Outcome::cancelled, readout_);
    image_.reset();
    if (ovrel_conn && ovrel_conn->is_open()) ovrel_conn->close_port();
    // The link's own thread may still be finishing; dropping the link joins it
    // before the next run can start.
    ovrel_conn.reset();
    run_live_.store(false);
    in_run_.store(false);
    // A run that ended offered Connect with the rest of its end; a stopped
    // one offers it now that its link is closed.
    if (show && stopped_early) cache.enableConnect(true);
    // The link's close report, and whatever else came meanwhile.
    take_events();
}

void UpdateMachine::offer_no_presses() {
    // A press taken: until the run's end neither button does anything, so
    // neither looks as if it would.
    cache.enableSave(false);
    cache.enableUpdate(false);
}

void UpdateMachine::clear_state() {
    set_state(states::idle);
    cache.status("");
    cache.enableUpdate(false);
    cache.enableSave(false);
    cache.gauge(0);
}

void UpdateMachine::showOvrelCloudConnectError() {
    diag("Error connecting to server");
    recorder_.note(store::Outcome::failed, cloud_failure);
    tell(cloud_failure);
    set_state(states::bombOut);
}

void UpdateMachine::start_clean() {
    readout_ = module_steps::ReadOut{};
    readout_.unit.resetUnit();
    second_string_due_ = false;
    publish_records();
    view.showModuleFirmware(readout_.firmware_reply);
    view.updateValues(readout_.mon, readout_.net);
    view.checkDhcp();
    view.checkMonEnabled();
}

void UpdateMachine::step_connect() {
    // Whatever module answers now (or fails to), the one before must not show
    // as it: not its identity, nor its settings with the receiver password.
    start_clean();
    cache.status("Connecting");
    cache.gauge(0);
    image_.reset();
    pause(connect_pause_s);
    // Stopped during the pause (the window closing, or File, Settings...):
    // the port is left alone; the installer may be choosing another one.
    if (stopped()) return;
    begin_record(store::Operation::read_out);
    const std::string chosen = current_port();
    ovrel_conn.reset();
    if (!chosen.empty()) {
        const std::uint64_t run = run_id_.load();
        ovrel_conn = std::make_unique<ovrel_serial>(
            chosen, [this, run](serialResponse r) { link_closed(run, r); }, link_timings);
    }
    if (ovrel_conn && ovrel_conn->init) {
        set_state(state_of(module_steps::read_out_order.front()));
    } else {
        ovrel_conn.reset();
        // The window's line, then why: not present, held by another program,
        // no permission and the group to join.
        const std::optional<std::string> cause = platform::why_open_fails(chosen);
        const std::string text = cause ? could_not_connect + *cause + "\n" : could_not_connect;
        recorder_.note(store::Outcome::failed, text);
        tell(text);
        set_state(states::bombOut);
    }
}

void UpdateMachine::step_getFirmwareVersion() {
    cache.status("Get FW");
    cache.gauge(5);
    pause(short_pause_s);
    const module_steps::StepResult result = module_steps::take(module_steps::ReadStep::firmware, link(), readout_);
    publish_records();
    view.showModuleFirmware(readout_.firmware_reply);
    if (result.ok()) {
        set_state(after_read_step(module_steps::ReadStep::firmware));
        pause(short_pause_s);
    } else {
        set_state(states::notConnectedIdle);
        if (link()) link()->close_port();
        cache.status("Idle");
        // The read-out ends here; the run waits for Update firmware.
        note_failure(result);
        recorder_.end_as_noted(store::Outcome::failed, readout_);
        tell(result.text());
    }
}

void UpdateMachine::step_getMac() {
    cache.status("Get Mac");
    cache.gauge(5);
    pause(short_pause_s);
    const module_steps::StepResult result = module_steps::take(module_steps::ReadStep::mac, link(), readout_);
    publish_records();
    if (result.ok()) {
        set_state(after_read_step(module_steps::ReadStep::mac));
        pause(short_pause_s);
    } else {
        // The state stays getMac: the next pass asks again.
        note_failure(result);
        tell(result.text());
    }
}

void UpdateMachine::step_getSerial() {
    cache.status("Get Serial");
    cache.gauge(10);
    pause(short_pause_s);
    const module_steps::StepResult result = module_steps::take(module_steps::ReadStep::serial, link(), readout_);
    publish_records();
    if (result.ok()) {
        set_state(after_read_step(module_steps::ReadStep::serial));
        pause(short_pause_s);
    } else {
        // Every read-out that fails says what could not be read.
        note_failure(result);
        tell(result.text());
        set_state(states::bombOut);
    }
}

void UpdateMachine::step_getNetSettings() {
    cache.status("Get Network config");
    cache.gauge(90);
    pause(short_pause_s);
    const module_steps::StepResult result = module_steps::take(module_steps::ReadStep::network, link(), readout_);
    if (result.ok()) {
        publish_records();
        set_state(after_read_step(module_steps::ReadStep::network));
        pause(short_pause_s);
    } else {
        note_failure(result);
        tell(result.text());
        set_state(states::bombOut);
    }
}

void UpdateMachine::step_getMonSettings() {
    cache.status("Get Monitoring config");
    cache.gauge(90);
    pause(short_pause_s);
    const module_steps::StepResult result = module_steps::take(module_steps::ReadStep::monitoring, link(), readout_);
    if (result.ok()) {
        publish_records();
        set_state(after_read_step(module_steps::ReadStep::monitoring));
        view.updateValues(readout_.mon, readout_.net);
        view.checkDhcp();
        view.checkMonEnabled();
        // Before this read-out is kept: once kept, it counts as compared.
        if (auto changed = changes_since_update(services.snapshot_before_update, readout_)) {
            view.offerRestore(changed->before, changed->labels);
        }
        keep_snapshot(services.keep_snapshot, readout_, SnapshotReason::read_out);
        recorder_.end(store::Outcome::done, "", readout_, firmware_of(readout_));
        pause(short_pause_s);
    } else {
        note_failure(result);
        tell(result.text());
        set_state(states::bombOut);
    }
}

void UpdateMachine::step_idle() {
    cache.enableSave(true, Send::if_changed);
    cache.enableUpdate(!is_same_version(readout_.firmware_reply, latest_version_name()), Send::if_changed);
    cache.status("Connected", Send::if_changed);
    cache.gauge(0, Send::if_changed);
    wait_pass(short_pause_s);
}

void UpdateMachine::step_notConnectedIdle() {
    cache.enableUpdate(true, Send::if_changed);
    cache.enableSave(false, Send::if_changed);
    cache.enableConnect(false, Send::if_changed);
    wait_pass(short_pause_s);
}

void UpdateMachine::step_saveNetSettings() {
    cache.status("Saving");
    pause(short_pause_s);
    // The cable may have been moved to another module since the read-out: the
    // settings on the form, receiver credentials included, are this module's.
    const module_steps::StepResult same = module_steps::take(module_steps::SaveStep::same_module, link(),
                                                             readout_.serial_read, readout_.net, readout_.mon);
    if (!same.ok()) {
        note_failure(same);
        view.showMessage(same.text());
        set_state(states::bombOut);
        cache.gauge(98);
        return;
    }
    keep_snapshot(services.keep_snapshot, readout_, SnapshotReason::before_save);
    pause(short_pause_s);
    const module_steps::StepResult network =
        module_steps::take(module_steps::SaveStep::network, link(), readout_.serial_read, readout_.net, readout_.mon);
    if (network.ok()) {
        second_string_due_ = true;
        set_state(states::saveMonSettings);
        pause(short_pause_s);
    } else {
        note_failure(network);
        view.showMessage(network.text());
        set_state(states::bombOut);
    }
    cache.gauge(98);
}

void UpdateMachine::step_saveMonSettings() {
    cache.status("Saving");
    pause(short_pause_s);
    const module_steps::StepResult monitoring = module_steps::take(module_steps::SaveStep::monitoring, link(),
                                                                   readout_.serial_read, readout_.net, readout_.mon);
    second_string_due_ = false;
    if (!monitoring.ok()) {
        note_failure(monitoring);
        view.showMessage(monitoring.text());
        set_state(states::bombOut);
        cache.gauge(99);
        return;
    }
    pause(short_pause_s);
    // Closing the window during the save: the strings are written, and
    // nothing is left to tell the installer what a read-back found.
    if (stopped()) return;
    const module_steps::StepResult kept = read_back_saved();
    cache.gauge(99);
    if (stopped()) return;
    if (kept.ok()) {
        set_state(states::updateComplete);
    } else {
        note_failure(kept);
        view.showMessage(kept.text());
        set_state(states::bombOut);
    }
}

module_steps::StepResult UpdateMachine::read_back_saved() {
    // A module may answer SETOK and still store something else (a firmware
    // that rejects or rewrites a value): only reading the strings again
    // shows what it holds. The state stays saveMonSettings meanwhile, so no
    // press and no stop comes between.
    module_steps::ReadOut& back = saved_back_;
    back = module_steps::ReadOut{};
    for (const module_steps::ReadStep step : {module_steps::ReadStep::network, module_steps::ReadStep::monitoring}) {
        pause(short_pause_s);
        if (stopped()) return {};
        if (!module_steps::take(step, link(), back).ok()) {
            return {module_steps::StepFailure::no_answer, {machine_messages::read_back_no_answer}};
        }
    }
    return module_steps::check_kept(readout_.net, readout_.mon, back);
}

void UpdateMachine::step_updateComplete() {
    cache.status("Update complete!");
    image_.reset();
    cache.gauge(100);
    cache.status("Update complete");
    const std::string message = completion_message();
    if (written_version_) {
        // The settings after an update are not read again.
        recorder_.end(store::Outcome::done, message, {}, *written_version_);
    } else {
        recorder_.end(store::Outcome::done, message, saved_back_, firmware_of(readout_));
    }
    view.showMessage(message);
    set_state(states::bombOut);
}

void UpdateMachine::step_bombOut() {
    // From here on no press is taken: nothing would act on it once
    // clear_state() shows idle. Connect is offered with the rest of the end
    // of the run; a press while the link is still closing starts the next
    // run once it has.
    run_live_.store(false);
    stopping_ = true;
    ended_ = true;
    clear_state();
    if (!closing_) cache.enableConnect(true);
}

void UpdateMachine::step_requestFirmware() {
    const std::optional<FirmwareDescription> latest = latest_firmware();
    if (!latest || latest->download_url.empty() || !services.download_firmware) {
        showOvrelCloudConnectError();
        return;
    }
    keep_snapshot(services.keep_snapshot, readout_, SnapshotReason::before_update);
    std::optional<Bytes> image;
    try {
        image = services.download_firmware(latest->download_url);
    } catch (...) {
        // The cloud client's text may carry request details; the installer's
        // message says all there is to say.
        showOvrelCloudConnectError();
        return;
    }
    if (image && !loader::image_fits_loader(image->size())) {
        // A package that verifies but holds nothing the boot loader can
        // take: refused before the boot command, as a damaged one is.
        diag("The firmware image (" + std::to_string(image->size()) + " bytes) does not fit the boot loader");
        showOvrelCloudConnectError();
        return;
    }
    if (image) {
        image_ = std::move(image);
        written_version_ = latest->version_name;
        set_state(states::serialFirmware);
    } else {
        diag("Could not get firmware");
        showOvrelCloudConnectError();
    }
}

void UpdateMachine::boot_countdown() {
    cache.gauge(0);
    cache.status("Enter boot");
    pause(boot_step_pause_s);
    cache.gauge(30);
    cache.status("Enter boot.");
    pause(boot_step_pause_s);
    cache.gauge(60);
    cache.status("Enter boot..");
    pause(boot_step_pause_s);
    cache.gauge(90);
    cache.status("Enter boot...");
    cache.gauge(0);
    link()->close_port();
}

void UpdateMachine::step_serialFirmware() {
    // A link that is already closed (a module that does not speak the command
    // protocol) gives no ok here, so the loader starts at once.
    if (module_steps::send_boot(link())) boot_countdown();

    // Stopped during the countdown (the window closing): a transfer begun now
    // would rewrite the firmware with nothing left to show how it ends. The
    // module waits in its boot loader with its firmware unchanged; the next
    // Connect finds it not answering, and Update firmware reaches it there.
    if (stopped()) {
        diag("Transfer not started: the run was stopped");
        return;
    }

    cache.status("Updating");

    // One loader run at a time: an earlier run has reported its outcome by now
    // and only its thread's end is left.
    wait_for_loader();
    std::shared_ptr<LoaderRun> loader;
    loader_busy_.store(true);
    // The bytes verified by this run's download go to its loader run, and
    // only there: nothing is read back by name.
    if (services.start_loader && image_) {
        const std::uint64_t run = run_id_.load();
        loader = services.start_loader(
            current_port(), firmware_image_file, std::move(*image_),
            [this, run](const std::string& file, serialResponse status) { loader_ended(run, file, status); },
            [this, run](int percentage) { loader_progress(run, percentage); });
    }
    image_.reset();
    if (loader) {
        {
            std::lock_guard lock(loader_mutex);
            loader_run = loader;
        }
        loader->update();
    } else {
        diag("No loader run");
        loader_ended(run_id_.load(), firmware_image_file, serialResponse::fail);
    }

    while (STATE.load() == states::serialFirmware && !stopped()) wait_pass(short_pause_s);
}

void UpdateMachine::note_failure(const module_steps::StepResult& result) {
    recorder_.note(result, link() && link()->port_failed());
}

void UpdateMachine::begin_record(store::Operation operation) {
    RecordSubject subject;
    {
        std::lock_guard lock(settings_mutex);
        subject.operator_name = operator_name_;
        subject.port = port;
    }
    if (!subject.port.empty()) subject.adapter = platform::adapter_of(subject.port, platform::list_ports());
    recorder_.begin(operation, subject, readout_);
}

std::string UpdateMachine::latest_version_name() const {
    const std::optional<FirmwareDescription> latest = latest_firmware();
    return latest ? latest->version_name : std::string();
}

std::string UpdateMachine::completion_message() const {
    // The version the module runs now: the package's just written, or after
    // a save the one the module gave, never merely the latest on offer.
    const std::string version = written_version_ ? *written_version_ : trimmed(readout_.firmware_reply);
    return machine_messages::update_complete(readout_.unit, version);
}

}  // namespace ovrel
