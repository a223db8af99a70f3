#pragma once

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
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace ovrel {

// The device state machine: one state thread per run reads the module over
// the module link, waits for the installer in idle, writes settings back or
// updates the firmware through the boot loader, and shows its progress only
// through the UpdateView.
//
// Threads: the GUI thread calls the operations marked so; the state thread is
// the machine's own; the link's thread calls ovrel_callback; the loader's
// thread calls update_complete_callback and percentage_callback. STATE is the
// one value they all write. unit, net and mon carry no lock: the state thread
// writes them only during a read-out and reads net and mon only while saving,
// and the GUI thread writes net and mon only after requestSave() found the
// machine idle.
//
// A run's life: OnConnect() starts the state thread, which ends either at the
// end of the run (bombOut) or when it is stopped (the stop token of its
// std::jthread: File, Settings..., or closing). Every pause of the thread
// ends at once on a stop; a module exchange in progress ends by its own
// deadline (at most 5 s). The thread's exit path closes the link and then,
// as its last view call, enables Connect: so Connect is offered only once the
// old thread has really ended, and OnConnect never waits for a thread.
//
// Writes are never cut in half from the window: a stop is refused while a
// save, a download or a loader run is under way (requestStop()); closing the
// window still stops the thread, but once the module has taken a save's first
// string the second is sent whatever arrives meanwhile (a close, a stop, a
// state written by another thread), and a loader run goes on to its end on its
// own thread.
//
// A run starts from a clean form: the identity, the records and the firmware
// text are reset and shown before the module is asked anything, so nothing of
// the module read before shows beside the next one. A save writes only to the
// module that was read: it asks for the serial number again first.
//
// The view, the services and the sleeper must outlive the machine. The
// destructor ends the state thread as closing does and then waits for a loader
// run still in progress, since that run calls back into the machine.
// `link_timings` go to every module link the machine makes; the program
// leaves them at the module's own figures, tests shorten the silences.
//
// STATE, the state thread's operations and the callbacks keep the names the
// module's tools give them; the machine's own additions are snake case.
class UpdateMachine {
public:
    explicit UpdateMachine(UpdateView& view, UpdateServices services = {}, Sleeper& sleeper = real_sleeper(),
                           LinkTimings link_timings = {});
    ~UpdateMachine();
    UpdateMachine(const UpdateMachine&) = delete;
    UpdateMachine& operator=(const UpdateMachine&) = delete;

    // Written by the state thread, by the GUI thread through the operations
    // below, by the link's close report and by the loader's outcome.
    std::atomic<states> STATE{states::idle};

    // --- GUI thread ---

    // Connect: starts a fresh run at connect. Refused (false, nothing
    // changed) while the previous run's thread has not ended yet or a loader
    // run is still transferring; never waits.
    bool OnConnect();
    void StartStateThread();
    // Asks the state thread to stop; does not wait. With the state dump.
    void StopStateThread();
    // File, Settings...: stops the run unless it is writing to the module (a
    // save, a download for an update, the boot countdown or a loader run), in
    // which case nothing changes and the answer is false.
    bool requestStop();
    // The machine's share of closing the window: STATE bombOut, the state
    // dump, stop, and wait for the state thread (its current step finishes;
    // a save in progress sends its second string first). A loader run goes
    // on; see wait_for_loader().
    void close();

    // True from StartStateThread() until the state thread's exit path has
    // run. Any thread.
    bool run_active() const { return thread_running_.load(); }
    // True while a save, a firmware download or a loader run is under way:
    // the time when requestStop() is refused. Any thread.
    bool writing_to_module() const;
    // True while a loader run has not yet reported its outcome. Any thread.
    bool loader_running() const { return loader_busy_.load(); }

    // True while a run waits in idle: the only time the settings form may
    // touch net and mon.
    bool isIdle() const;
    // Save config: idle -> saveNetSettings in one compare-and-set. False (and
    // nothing changed) in any other state or when no run is waiting.
    bool requestSave();
    // Update firmware: idle or notConnectedIdle -> requestFirmware in one
    // compare-and-set. False (and nothing changed) otherwise.
    bool OnUpdate();

    // The port for the next run; empty while none is chosen.
    void set_port(std::string port);
    std::string current_port() const;
    // The latest firmware the cloud offers; nothing when the fetch failed.
    void set_firmware(std::optional<FirmwareDescription> firmware);
    std::optional<FirmwareDescription> latest_firmware() const;

    // The records and the identity for the form. Read them on the GUI thread
    // from updateValues; write net and mon only after isIdle() or inside the
    // same handler that then calls requestSave().
    network_settings& net_record() { return net; }
    monitor_settings& mon_record() { return mon; }
    const Unit& unit_record() const { return unit; }
    // The module's firmware reply of the last read-out, terminator included.
    // Written by the state thread; read it after the view has shown it.
    const std::string& device_firmware() const { return device_fw; }

    // Blocks until the last loader run has ended and drops it. Returns at once
    // when there is none. Not to be called from a loader callback.
    void wait_for_loader();

    // --- any thread ---

    // One diagnostic line: "State: " and the name of the current state.
    void stateDump();
    // STATE idle, status empty, Update and Save disabled, gauge 0. Connect
    // is enabled by the state thread's exit path, once the thread is done.
    void clear_state();

    // The link's close report (link thread, or the state thread inside
    // close_port() while the link holds its lock): ok sets notConnectedIdle
    // unless a firmware transfer is under way. Only this one write.
    void ovrel_callback(serialResponse result);
    // The loader's outcome for `file`; acts only on the image's name and only
    // while the machine waits in serialFirmware for it.
    void update_complete_callback(const std::string& file, serialResponse status);
    // The loader's progress: status "Loading {p}%" and the gauge.
    void percentage_callback(int percentage);
    // "Failed to connect to OvrelCloud..." and the end of the run.
    void showOvrelCloudConnectError();

private:
    void updateThread(std::stop_token stop);
    // The end of a thread: close the link, and if the run was stopped rather
    // than ended, clear the window's run controls; then offer Connect.
    void finish_thread();
    bool stopped() const { return run_token_.stop_requested(); }
    // A box for the installer, unless the run has been stopped: nobody waits
    // for the outcome of a stopped step.
    void tell(const std::string& text);
    // Drops the image this run downloaded. No file is touched: the image
    // lives in memory only, from its download to its loader run.
    void discard_image();
    void pause(double seconds);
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
    void step_updateComplete();
    void step_bombOut();
    // Before a save's first string: the text shown to the installer when the
    // module answering now is not the one read (or does not answer), else
    // nothing.
    std::optional<std::string> other_module_answers();
    // The identity, the records and the firmware text back to their values
    // before any read-out, and the form shown from them.
    void start_clean();
    void step_requestFirmware();
    void step_serialFirmware();
    void boot_countdown();

    std::string completion_message() const;
    std::string latest_version_name() const;

    UpdateView& view;
    ViewCache cache;
    UpdateServices services;
    Sleeper& sleeper;
    const LinkTimings link_timings;

    // The run's thread and the one way to stop it (its stop token, which
    // every pause watches). Replaced only by StartStateThread, once the
    // previous thread has run its exit path.
    std::jthread stateThread;
    std::stop_source run_stop_{std::nostopstate};  // guarded by press_mutex
    std::stop_token run_token_;                    // the running thread's token; state thread only
    std::atomic<bool> thread_running_{false};
    bool ended_ = false;  // the run went through bombOut; state thread only
    // The module has taken the network string of a save: the monitoring
    // string goes next, even in a stopped run. State thread only.
    bool second_string_due_ = false;
    std::atomic<bool> closing_{false};  // close() was called: the window is going
    // Makes a press's check and its compare-and-set one step against a run
    // being stopped: a press sees either the waiting state of a live run or a
    // stopped run, never the gap between the two.
    mutable std::mutex press_mutex;
    // From the making of a loader run until its outcome: no new run may
    // start while the module is being written.
    std::atomic<bool> loader_busy_{false};

    // The image the run's download verified, until its loader run takes it.
    // State thread only.
    std::optional<Bytes> image_;

    // The run's module link, made on the state thread and dropped at the end
    // of the run, so that a late close report of one run never reaches the
    // next.
    std::unique_ptr<ovrel_serial> ovrel_conn;

    Unit unit;
    network_settings net;
    monitor_settings mon;
    std::string device_fw;
    // The serial number reply of the read-out without its line end, as the
    // module gave it (the unit keeps only one of the expected length). State
    // thread only.
    std::string serial_read_;

    // port and firmware are set on the GUI thread (the port dialog may run
    // while a stopped state thread finishes its step) and read by the state
    // thread.
    mutable std::mutex settings_mutex;
    std::string port;
    std::optional<FirmwareDescription> firmware;

    std::mutex loader_mutex;
    std::shared_ptr<LoaderRun> loader_run;
};

}  // namespace ovrel
