#include "app/workflow/update_machine.h"

#include "app/workflow/machine_messages.h"
#include "common/diagnostics.h"
#include "common/trimmed.h"
#include "loader/frames.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace ovrel {

namespace {

using Send = ViewCache::Send;

constexpr double short_pause_s = 0.1;    // between read-out steps and per waiting pass
constexpr double connect_pause_s = 3.0;  // before the port is opened
constexpr double boot_step_pause_s = 1.0;

using machine_messages::cloud_failure;
using machine_messages::could_not_connect;
using machine_messages::module_failure;

// The states entered by a press of Save or Update firmware, up to the end of
// what they write to the module.
bool press_or_write_in_progress(states state) {
    switch (state) {
    case states::saveNetSettings:
    case states::saveMonSettings:
    case states::updateComplete:
    case states::requestFirmware:
    case states::serialFirmware: return true;
    default: return false;
    }
}

}  // namespace

UpdateMachine::UpdateMachine(UpdateView& view_, UpdateServices services_, Sleeper& sleeper_, LinkTimings link_timings_)
    : view(view_), cache(view_), services(std::move(services_)), sleeper(sleeper_), link_timings(link_timings_) {}

UpdateMachine::~UpdateMachine() {
    if (stateThread.joinable()) close();
    wait_for_loader();
    ovrel_conn.reset();
}

// --- GUI thread ---------------------------------------------------------------

bool UpdateMachine::OnConnect() {
    // A run still ending (its last exchange, its disconnect) or a transfer
    // still reading the image: the press is refused rather than waited for.
    // Connect is offered again by the thread's exit path.
    if (thread_running_.load() || loader_busy_.load()) return false;
    // The old thread has run its exit path: joining it is immediate.
    if (stateThread.joinable()) stateThread.join();
    StopStateThread();
    cache.gauge(0);
    STATE.store(states::connect);
    StartStateThread();
    return true;
}

void UpdateMachine::StartStateThread() {
    // Under the lock until the thread's stop source is in place: the new
    // thread may reach its own stop (bombOut) at once.
    std::lock_guard lock(press_mutex);
    thread_running_.store(true);
    stateThread = std::jthread([this](std::stop_token stop) { updateThread(std::move(stop)); });
    run_stop_ = stateThread.get_stop_source();
}

void UpdateMachine::StopStateThread() {
    std::lock_guard lock(press_mutex);
    if (!run_stop_.stop_possible()) return;  // no thread made yet
    stateDump();
    run_stop_.request_stop();
}

bool UpdateMachine::writing_to_module() const {
    if (loader_busy_.load()) return true;
    if (!thread_running_.load()) return false;
    return press_or_write_in_progress(STATE.load());
}

bool UpdateMachine::requestStop() {
    {
        // Under the presses' lock: Save and Update firmware start writing by
        // a compare-and-set under the same lock, so a stop cannot slip in
        // between their check and their write.
        std::lock_guard lock(press_mutex);
        if (writing_to_module()) return false;
    }
    StopStateThread();
    return true;
}

void UpdateMachine::close() {
    closing_.store(true);
    if (!stateThread.joinable()) {
        STATE.store(states::bombOut);
        return;
    }
    // The stop first: a thread that then finds bombOut also finds the stop,
    // and ends without running an end of run nobody will see.
    {
        std::lock_guard lock(press_mutex);
        if (run_stop_.stop_possible()) run_stop_.request_stop();
    }
    STATE.store(states::bombOut);
    stateDump();
    // A download can take minutes, or wait half a minute on a stalled
    // connection; the window must not wait for it.
    if (services.abandon_download) services.abandon_download();
    stateThread.join();
}

bool UpdateMachine::isIdle() const {
    std::lock_guard lock(press_mutex);
    return thread_running_.load() && !run_stop_.stop_requested() && STATE.load() == states::idle;
}

bool UpdateMachine::requestSave() {
    std::lock_guard lock(press_mutex);
    if (!thread_running_.load() || run_stop_.stop_requested()) return false;
    states expected = states::idle;
    return STATE.compare_exchange_strong(expected, states::saveNetSettings);
}

bool UpdateMachine::OnUpdate() {
    std::lock_guard lock(press_mutex);
    if (!thread_running_.load() || run_stop_.stop_requested()) return false;
    states expected = states::idle;
    if (STATE.compare_exchange_strong(expected, states::requestFirmware)) return true;
    expected = states::notConnectedIdle;
    return STATE.compare_exchange_strong(expected, states::requestFirmware);
}

void UpdateMachine::set_port(std::string port_) {
    std::lock_guard lock(settings_mutex);
    port = std::move(port_);
}

std::string UpdateMachine::current_port() const {
    std::lock_guard lock(settings_mutex);
    return port;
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

// --- any thread ---------------------------------------------------------------

void UpdateMachine::stateDump() { diag("State: " + std::string(to_string(STATE.load()))); }

void UpdateMachine::clear_state() {
    STATE.store(states::idle);
    cache.status("");
    cache.enableUpdate(false);
    cache.enableSave(false);
    cache.gauge(0);
}

void UpdateMachine::ovrel_callback(serialResponse result) {
    if (result != serialResponse::ok) return;
    states current = STATE.load();
    do {
        // A link that closed itself after a failed handshake may report late,
        // once the run has shown its failure and the installer has pressed
        // Update firmware or Save: the report must not undo that press, nor
        // cut a save in two. The boot command's close must not end the wait
        // for the loader.
        if (press_or_write_in_progress(current)) return;
    } while (!STATE.compare_exchange_weak(current, states::notConnectedIdle));
}

void UpdateMachine::update_complete_callback(const std::string& file, serialResponse status) {
    if (file == firmware_image_file) {
        // The loader run has reached its outcome: a new run may start.
        loader_busy_.store(false);
        // Only the run the machine waits for may end the wait: a report that
        // arrives after closing must not overwrite the state of a later run.
        states waiting = states::serialFirmware;
        if (status == serialResponse::ok) {
            STATE.compare_exchange_strong(waiting, states::updateComplete);
        } else {
            // A loader that never answered (timeout) has left the module as
            // it was, as a failed transfer may have: either way the installer
            // must learn that the module was not updated.
            view.showMessage(module_failure);
            STATE.compare_exchange_strong(waiting, states::bombOut);
        }
    }
    diag("status: ");
    diag(to_string(status));
}

void UpdateMachine::percentage_callback(int percentage) {
    cache.status("Loading " + std::to_string(percentage) + "%");
    cache.gauge(std::clamp(percentage, 0, 100));
}

void UpdateMachine::showOvrelCloudConnectError() {
    diag("Error connecting to server");
    tell(cloud_failure);
    STATE.store(states::bombOut);
}

// --- state thread -------------------------------------------------------------

void UpdateMachine::pause(double seconds) { sleeper.sleep_for(std::chrono::duration<double>(seconds), run_token_); }

void UpdateMachine::discard_image() { image_.reset(); }

void UpdateMachine::tell(const std::string& text) {
    if (!stopped()) view.showMessage(text);
}

void UpdateMachine::updateThread(std::stop_token stop) {
    run_token_ = std::move(stop);
    ended_ = false;
    cache.enableConnect(false);
    cache.enableUpdate(false);

    std::optional<states> previous;
    // A save is two strings: once the first is stored, the second goes too,
    // even when the run is being stopped and whatever another thread wrote
    // into STATE meanwhile (closing writes bombOut), so that the module never
    // keeps half a save.
    while (!stopped() || second_string_due_) {
        const states state = second_string_due_ ? states::saveMonSettings : STATE.load();
        if (stopped() && !second_string_due_) break;
        if (state != previous && (state == states::idle || state == states::notConnectedIdle)) {
            cache.forget();
        }
        previous = state;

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
            STATE.store(states::bombOut);
            break;
        }
    }
    finish_thread();
}

void UpdateMachine::finish_thread() {
    // A run stopped before its end (File, Settings..., closing) did not pass
    // through bombOut: its buttons and status still show the step it was in.
    // Nothing of that is shown once the window closes.
    const bool show = !closing_.load();
    if (show && !ended_) clear_state();
    discard_image();
    if (ovrel_conn && ovrel_conn->is_open()) ovrel_conn->close_port();
    // The link's own thread may still be finishing; dropping the link joins it
    // before the next run can start.
    ovrel_conn.reset();
    // From here on OnConnect may start the next run; it joins this thread
    // first, which has only this one call left, a call that never waits.
    thread_running_.store(false);
    if (show) cache.enableConnect(true);
}

void UpdateMachine::start_clean() {
    unit.resetUnit();
    net = network_settings();
    mon = monitor_settings();
    device_fw.clear();
    serial_read_.clear();
    second_string_due_ = false;
    view.showModuleFirmware(device_fw);
    view.updateValues(mon, net);
    view.checkDhcp();
    view.checkMonEnabled();
}

void UpdateMachine::step_connect() {
    // Whatever module answers now (or fails to), the one before must not show
    // as it: not its identity, nor its settings with the receiver password.
    start_clean();
    cache.status("Connecting");
    cache.gauge(0);
    discard_image();
    pause(connect_pause_s);
    // Stopped during the pause (the window closing, or File, Settings...):
    // the port is left alone; the installer may be choosing another one.
    if (stopped()) return;
    const std::string chosen = current_port();
    ovrel_conn.reset();
    if (!chosen.empty()) {
        ovrel_conn = std::make_unique<ovrel_serial>(
            chosen, [this](serialResponse r) { ovrel_callback(r); }, link_timings);
    }
    if (ovrel_conn && ovrel_conn->init) {
        STATE.store(states::getFirmwareVersion);
    } else {
        tell(could_not_connect);
        STATE.store(states::bombOut);
    }
}

void UpdateMachine::step_getFirmwareVersion() {
    cache.status("Get FW");
    cache.gauge(5);
    pause(short_pause_s);
    const SerialReply reply = link() ? link()->get_firmware() : SerialReply{serialResponse::fail, ""};
    device_fw = reply.second;
    view.showModuleFirmware(device_fw);
    if (reply.first == serialResponse::ok) {
        STATE.store(states::getMac);
        pause(short_pause_s);
    } else {
        STATE.store(states::notConnectedIdle);
        if (link()) link()->close_port();
        cache.status("Idle");
        tell(machine_messages::no_firmware_version);
    }
}

void UpdateMachine::step_getMac() {
    cache.status("Get Mac");
    cache.gauge(5);
    pause(short_pause_s);
    const SerialReply reply = link() ? link()->get_mac() : SerialReply{serialResponse::fail, ""};
    unit.setMac(reply.second);
    if (reply.first == serialResponse::ok) {
        STATE.store(states::getSerial);
        pause(short_pause_s);
    } else {
        // The state stays getMac: the next pass asks again.
        tell(machine_messages::no_mac);
    }
}

void UpdateMachine::step_getSerial() {
    cache.status("Get Serial");
    cache.gauge(10);
    pause(short_pause_s);
    const SerialReply reply = link() ? link()->get_serial() : SerialReply{serialResponse::fail, ""};
    unit.setSerial(reply.second);
    if (reply.first == serialResponse::ok) {
        serial_read_ = trimmed(reply.second);
        STATE.store(states::getNetSettings);
        pause(short_pause_s);
    } else {
        STATE.store(states::bombOut);
    }
}

void UpdateMachine::step_getNetSettings() {
    cache.status("Get Network config");
    cache.gauge(90);
    pause(short_pause_s);
    const SerialReply reply = link() ? link()->get_network_config() : SerialReply{serialResponse::fail, ""};
    if (reply.first == serialResponse::ok) {
        net.set_net_serial(reply.second);
        STATE.store(states::getMonSettings);
        pause(short_pause_s);
    } else {
        tell(machine_messages::no_network_settings);
        STATE.store(states::bombOut);
    }
}

void UpdateMachine::step_getMonSettings() {
    cache.status("Get Monitoring config");
    cache.gauge(90);
    pause(short_pause_s);
    const SerialReply reply = link() ? link()->get_monitor_config() : SerialReply{serialResponse::fail, ""};
    if (reply.first == serialResponse::ok) {
        mon.set_mon_serial(reply.second);
        STATE.store(states::idle);
        view.updateValues(mon, net);
        view.checkDhcp();
        view.checkMonEnabled();
        pause(short_pause_s);
    } else {
        tell(machine_messages::no_monitoring_settings);
        STATE.store(states::bombOut);
    }
}

void UpdateMachine::step_idle() {
    cache.enableSave(true, Send::if_changed);
    cache.enableUpdate(!is_same_version(device_fw, latest_version_name()), Send::if_changed);
    cache.status("Connected", Send::if_changed);
    cache.gauge(0, Send::if_changed);
    pause(short_pause_s);
}

void UpdateMachine::step_notConnectedIdle() {
    cache.enableUpdate(true, Send::if_changed);
    cache.enableSave(false, Send::if_changed);
    cache.enableConnect(false, Send::if_changed);
    pause(short_pause_s);
}

std::optional<std::string> UpdateMachine::other_module_answers() {
    const SerialReply reply = link() ? link()->get_serial() : SerialReply{serialResponse::fail, ""};
    if (reply.first != serialResponse::ok) {
        return machine_messages::no_serial_number + machine_messages::nothing_written;
    }
    const std::string now = trimmed(reply.second);
    if (now == serial_read_) return std::nullopt;
    diag("Another module answers now: nothing written");
    return machine_messages::another_module(serial_read_, now) + machine_messages::nothing_written;
}

void UpdateMachine::step_saveNetSettings() {
    cache.status("Saving");
    pause(short_pause_s);
    // The cable may have been moved to another module since the read-out: the
    // settings on the form, receiver credentials included, are this module's.
    if (const std::optional<std::string> refusal = other_module_answers()) {
        view.showMessage(*refusal);
        STATE.store(states::bombOut);
        cache.gauge(98);
        return;
    }
    pause(short_pause_s);
    const serialResponse result = link() ? link()->send_network_config(net.get_string()) : serialResponse::fail;
    if (result == serialResponse::ok) {
        second_string_due_ = true;
        STATE.store(states::saveMonSettings);
        pause(short_pause_s);
    } else {
        view.showMessage(machine_messages::network_not_saved);
        STATE.store(states::bombOut);
    }
    cache.gauge(98);
}

void UpdateMachine::step_saveMonSettings() {
    cache.status("Saving");
    pause(short_pause_s);
    const serialResponse result = link() ? link()->send_monitor_config(mon.get_string()) : serialResponse::fail;
    second_string_due_ = false;
    if (result == serialResponse::ok) {
        STATE.store(states::updateComplete);
        pause(short_pause_s);
    } else {
        // The module holds the new network settings and its old monitoring
        // settings: the installer must know which half was written.
        view.showMessage(machine_messages::monitoring_not_saved + machine_messages::only_network_saved);
        STATE.store(states::bombOut);
    }
    cache.gauge(99);
}

void UpdateMachine::step_updateComplete() {
    cache.status("Update complete!");
    discard_image();
    cache.gauge(100);
    cache.status("Update complete");
    view.showMessage(completion_message());
    STATE.store(states::bombOut);
}

void UpdateMachine::step_bombOut() {
    // Stop first, under the presses' lock: from here on no press is taken,
    // since nothing would act on it once clear_state() shows idle.
    {
        std::lock_guard lock(press_mutex);
        run_stop_.request_stop();
    }
    ended_ = true;
    clear_state();
    if (ovrel_conn && ovrel_conn->is_open()) ovrel_conn->close_port();
    StopStateThread();
}

void UpdateMachine::step_requestFirmware() {
    const std::optional<FirmwareDescription> latest = latest_firmware();
    if (!latest || latest->download_url.empty() || !services.download_firmware) {
        showOvrelCloudConnectError();
        return;
    }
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
        STATE.store(states::serialFirmware);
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
    if (link() && link()->send_boot() == serialResponse::ok) boot_countdown();

    // Stopped during the countdown (the window closing, or File, Settings...):
    // a transfer begun now would rewrite the firmware with nothing left to
    // show how it ends, and on a port the installer may be choosing afresh.
    // The module waits in its boot loader with its firmware unchanged; the
    // next Connect finds it not answering, and Update firmware reaches it there.
    if (stopped()) {
        diag("Transfer not started: the run was stopped");
        return;
    }

    cache.status("Updating");

    // One loader run at a time: an earlier run has reported its outcome by now
    // and only its thread's end is left.
    wait_for_loader();
    std::shared_ptr<LoaderRun> run;
    loader_busy_.store(true);
    // The bytes verified by this run's download go to its loader run, and
    // only there: nothing is read back by name.
    if (services.start_loader && image_) {
        run = services.start_loader(
            current_port(), firmware_image_file, std::move(*image_),
            [this](const std::string& file, serialResponse status) { update_complete_callback(file, status); },
            [this](int percentage) { percentage_callback(percentage); });
    }
    discard_image();
    if (run) {
        {
            std::lock_guard lock(loader_mutex);
            loader_run = run;
        }
        run->update();
    } else {
        diag("No loader run");
        update_complete_callback(firmware_image_file, serialResponse::fail);
    }

    while (STATE.load() == states::serialFirmware && !stopped()) pause(short_pause_s);
}

std::string UpdateMachine::latest_version_name() const {
    const std::optional<FirmwareDescription> latest = latest_firmware();
    return latest ? latest->version_name : std::string();
}

std::string UpdateMachine::completion_message() const {
    return machine_messages::update_complete(unit, latest_version_name());
}

}  // namespace ovrel
