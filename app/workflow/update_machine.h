#pragma once

#include "app/workflow/machine_events.h"
#include "app/workflow/module_steps.h"
#include "app/workflow/operation_recorder.h"
#include "app/workflow/states.h"
#include "app/workflow/update_services.h"
#include "app/workflow/update_view.h"
#include "app/workflow/view_cache.h"
#include "common/serial_response.h"
#include "common/sleeper.h"
#include "common/unit.h"
#include "module_link/cfg.h"
#include "module_link/ovrel_serial.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ovrel {

class UpdateMachine;

// The machine's state as other threads see it: anyone may read it, only the
// state thread writes it.
class StateValue {
public:
    states load() const { return value_.load(); }

private:
    friend class UpdateMachine;
    void store(states state) { value_.store(state); }
    std::atomic<states> value_{states::idle};
};

// The device state machine: its state thread reads the module over the
// module link, waits for the installer in idle, writes settings back or
// updates the firmware through the boot loader, and shows its progress only
// through the UpdateView.
//
// One writer: the state thread, made with the machine and ended by close() or
// the destructor, is the only code that changes the state and the run's data
// (the link, the identity, the records, the image). Everything another thread
// has to say (the window's presses, the link's close report, the loader's
// outcome) is posted to the state thread's inbox as a MachineEvent and taken
// by the state thread at its next wait; a waiting state (idle,
// notConnectedIdle, the wait for the loader) waits on the inbox with its
// pause as time-out, so a press is taken at once and the passes still come
// as often as they always have. What other threads may ask (is a press
// possible now? is the module being written? the records the form shows) the
// state thread publishes.
//
// A run is one Connect: from the connect step to the end of the run
// (bombOut) or until it is stopped (File, Settings..., or closing). A
// Connect pressed while the last run is still closing its link is kept and
// the next run starts the moment that one has ended: the window never waits.
// Every pause ends at once on a stop; a module exchange in progress ends by
// its own deadline (at most 5 s).
//
// Writes are never cut in half from the window: a stop is refused while a
// save, a download or a loader run is under way; closing still ends the run,
// but once the module has taken a save's first string the second is sent
// whatever arrives meanwhile, and a loader run goes on to its end on its own
// thread. A save writes only to the module that was read: it asks for the
// serial number again first.
//
// The view, the services and the sleeper must outlive the machine. The
// destructor ends the state thread as closing does and then waits for a loader
// run still in progress, since that run calls back into the machine.
// `link_timings` go to every module link the machine makes; the program
// leaves them at the module's own figures, tests shorten the silences.
//
// STATE, the operations the window calls and the callbacks keep the names the
// module's tools give them; the machine's own additions are snake case.
class UpdateMachine {
public:
    explicit UpdateMachine(UpdateView& view, UpdateServices services = {}, Sleeper& sleeper = real_sleeper(),
                           LinkTimings link_timings = {});
    ~UpdateMachine();
    UpdateMachine(const UpdateMachine&) = delete;
    UpdateMachine& operator=(const UpdateMachine&) = delete;

    // Written by the state thread only.
    StateValue STATE;

    // --- GUI thread: presses, each posted to the state thread ---

    // Connect: a fresh run at connect, at once or, while the last run is still
    // ending, as soon as it has. After close() it starts the state thread
    // again. False (nothing posted) while a run is under
    // way that has not reached its end, or a loader run is still transferring.
    bool OnConnect();
    // File, Settings...: stops the run (or a Connect still waiting for the
    // last run's end) unless the module is being written to (a save, a
    // download for an update, the boot countdown or a loader run), in which
    // case nothing is posted and the answer is false.
    bool requestStop();
    // The machine's share of closing the window: the run ends (its current
    // step finishes; a save in progress sends its second string first) and the
    // state thread with it; returns once it has. A loader run goes on; see
    // wait_for_loader().
    void close();

    // Save config with the records the form's save plan made. False (nothing
    // posted) unless a run waits in idle; the state thread takes it only if
    // the run still does.
    // `operation` is what the record calls it: a save, or a restore when
    // the form was filled from a snapshot.
    bool requestSave(network_settings net, monitor_settings mon, store::Operation operation = store::Operation::save);
    // Save config with the records as read, unchanged.
    bool requestSave();
    // Update firmware: taken in idle or notConnectedIdle. False (nothing
    // posted) otherwise.
    bool OnUpdate();
    // A Save press that sent nothing: the form's checks refused it
    // (store::Outcome::refused) or the installer cancelled the review
    // (store::Outcome::cancelled), with what the installer was told. Kept in
    // the record of operations as a save of the module read, if the run
    // still waits in idle.
    void record_save_declined(store::Outcome outcome, std::string message);

    // --- any thread: what the state thread publishes ---

    // True when Connect would be taken: no run is under way that has not
    // reached its end, and no loader run is transferring.
    bool connect_possible() const { return !run_live_.load() && !loader_busy_.load(); }
    // True from a Connect taken (or the start of a run) until the run's end
    // has run (its link closed).
    bool run_active() const {
        // In this order: a run's start sets in_run_ before it clears
        // connect_waiting_, so no moment between the two reads as neither.
        const bool waiting = connect_waiting_.load();
        return in_run_.load() || waiting;
    }
    // How many runs have started: each has its own number.
    std::uint64_t run_number() const { return run_id_.load(); }
    // True while a save, a firmware download or a loader run is under way:
    // the time when requestStop() is refused.
    bool writing_to_module() const;
    // True while a loader run has not yet reported its outcome.
    bool loader_running() const { return loader_busy_.load(); }
    // True while a run waits in idle: the only time a save may be planned.
    bool isIdle() const;
    // The records and the identity as the form was last filled from them, and
    // the module's firmware reply (terminator included). Copies.
    network_settings net_record() const;
    monitor_settings mon_record() const;
    Unit unit_record() const;
    std::string device_firmware() const;

    // Who works with the window, for the record of operations: the signed-in
    // e-mail address.
    void set_operator(std::string operator_name);

    // The port for the next run; empty while none is chosen.
    void set_port(std::string port);
    std::string current_port() const;
    // The latest firmware the cloud offers; nothing when the fetch failed.
    void set_firmware(std::optional<FirmwareDescription> firmware);
    std::optional<FirmwareDescription> latest_firmware() const;

    // Blocks until the last loader run has ended and drops it. Returns at once
    // when there is none. Not to be called from a loader callback.
    void wait_for_loader();

    // One diagnostic line: "State: " and the name of the current state.
    void stateDump() const;

    // --- callbacks (any thread), posted to the state thread ---

    // The link's close report, for the run under way. The links and loader
    // runs the machine makes report for their own run: a late report of one
    // run never reaches the next.
    void ovrel_callback(serialResponse result);
    // The loader's outcome for `file`, for the run under way.
    void update_complete_callback(const std::string& file, serialResponse status);
    // The loader's progress, for the run under way: status "Loading {p}%"
    // and the gauge while the run waits for the transfer.
    void percentage_callback(int percentage);

    // --- tests ---

    // Starts a run in `first` instead of connect, with no module link: the
    // waiting states' view traffic without a module.
    void start_run_for_test(states first);
    // True while a stop or close has been posted and not yet taken.
    bool stop_pending_for_test() const { return inbox_.stop_pending(); }
    // True while any event has been posted and not yet taken.
    bool events_pending_for_test() const { return inbox_.pending(); }

private:
    // After close(), a Connect makes the machine start afresh. GUI thread.
    void start_thread_after_close();
    void link_closed(std::uint64_t run, serialResponse result);
    void loader_ended(std::uint64_t run, const std::string& file, serialResponse status);
    void loader_progress(std::uint64_t run, int percentage);
    void thread_main();
    // One run, from its first state to its end.
    void run(states first);
    void run_pass(states state);
    // The end of a run: close the link, and if the run was stopped rather
    // than ended, clear the window's run controls and offer Connect.
    void finish_run();
    // Takes every event posted so far, in order.
    void take_events();
    void take(MachineEvent& event);
    void set_state(states state);
    // Whether the run was stopped (or ended), with every event posted so far
    // taken first.
    bool stopped();
    // A box for the installer, unless the run has been stopped: nobody waits
    // for the outcome of a stopped step.
    void tell(const std::string& text);
    // A pause inside a step: ends early only on a stop or a close.
    void pause(double seconds);
    // A waiting state's pause: ends early on any event.
    void wait_pass(double seconds);
    void publish_records();
    // STATE idle, status empty, Update and Save disabled, gauge 0.
    void clear_state();
    // Save config and Update firmware greyed once a press is taken.
    void offer_no_presses();
    void showOvrelCloudConnectError();
    ovrel_serial* link() { return ovrel_conn.get(); }

    void step_connect();
    void step_getFirmwareVersion();
    void step_getMac();
    void step_getSerial();
    void step_getNetSettings();
    void step_getMonSettings();
    void step_idle();
    void step_notConnectedIdle();
    void step_saveNetSettings();
    void step_saveMonSettings();
    // Both strings read again after a save, and compared with what was sent.
    module_steps::StepResult read_back_saved();
    void step_updateComplete();
    void step_bombOut();
    // The identity, the records and the firmware text back to their values
    // before any read-out, and the form shown from them.
    void start_clean();
    void step_requestFirmware();
    void step_serialFirmware();
    void boot_countdown();

    std::string completion_message() const;
    // Begins the record of `operation` on the module as read so far.
    void begin_record(store::Operation operation);
    // A step's failure, as the record of the operation keeps it.
    void note_failure(const module_steps::StepResult& result);
    std::string latest_version_name() const;

    UpdateView& view;
    ViewCache cache;
    UpdateServices services;
    Sleeper& sleeper;
    const LinkTimings link_timings;
    MachineInbox inbox_;

    // --- published by the state thread, read by any ---
    std::atomic<std::uint64_t> run_id_{0};
    std::atomic<bool> in_run_{false};
    // A Connect was taken and its run has not started yet.
    std::atomic<bool> connect_waiting_{false};
    // A run is under way that has not reached its end: presses belong to it.
    std::atomic<bool> run_live_{false};
    // From the making of a loader run until its outcome: no new run may
    // start while the module is being written. Set by the state thread,
    // cleared by the loader's outcome, which is the one to know.
    std::atomic<bool> loader_busy_{false};
    mutable std::mutex records_mutex_;
    module_steps::ReadOut published_;

    // --- the state thread's own ---
    // A Connect taken, waiting for the last run to end.
    bool connect_due_ = false;
    states connect_first_ = states::connect;
    bool stopping_ = false;  // the run was stopped (or ended)
    bool closing_ = false;   // close() was taken: the window is going
    bool ended_ = false;     // the run went through bombOut
    // The module has taken the network string of a save: the monitoring
    // string goes next, even in a stopped run.
    bool second_string_due_ = false;
    // The image the run's download verified, until its loader run takes it,
    // and the version of the package it came from.
    std::optional<Bytes> image_;
    std::optional<std::string> written_version_;
    // The run's module link, made at connect and dropped at the end of the
    // run.
    std::unique_ptr<ovrel_serial> ovrel_conn;
    // What this run read, and the records a save writes.
    module_steps::ReadOut readout_;
    // What a save's read-back found, for the digest of its record.
    module_steps::ReadOut saved_back_;
    // The record of the operation under way.
    OperationRecorder recorder_;

    // port, operator_name_ and firmware are set on the GUI thread (the port dialog may run
    // while a stopped run finishes its step) and read by the state thread.
    mutable std::mutex settings_mutex;
    std::string port;
    std::string operator_name_;
    std::optional<FirmwareDescription> firmware;

    std::mutex loader_mutex;
    std::shared_ptr<LoaderRun> loader_run;

    // Last, so that everything above is there before the thread starts.
    std::thread state_thread_;
};

}  // namespace ovrel
