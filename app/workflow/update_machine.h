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
#include <string>
#include <thread>

namespace ovrel {

// Set while the thread it guards is to keep running; tested once per pass.
class EventFlag {
public:
    void set() { flag_.store(true); }
    void clear() { flag_.store(false); }
    bool is_set() const { return flag_.load(); }

private:
    std::atomic<bool> flag_{false};
};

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
// The view, the services and the sleeper must outlive the machine. The
// destructor ends the state thread as closing does and then waits for a loader
// run still in progress, since that run calls back into the machine.
class UpdateMachine {
public:
    explicit UpdateMachine(UpdateView& view, UpdateServices services = {}, Sleeper& sleeper = real_sleeper());
    ~UpdateMachine();
    UpdateMachine(const UpdateMachine&) = delete;
    UpdateMachine& operator=(const UpdateMachine&) = delete;

    // Written by the state thread, by the GUI thread through the operations
    // below, by the link's close report and by the loader's outcome.
    std::atomic<states> STATE{states::idle};

    // --- GUI thread ---

    // Connect: ends the previous state thread (a run still waiting in idle or
    // notConnectedIdle is told to stop first, so this never waits on a run
    // that would not end by itself), then starts a fresh run at connect.
    void OnConnect();
    void StartStateThread();
    // Asks the state thread to stop after its current step; does not wait.
    void StopStateThread();
    // The machine's share of closing the window: STATE bombOut, the state
    // dump, stop, and wait for the state thread (its current step finishes).
    // A loader run goes on; see wait_for_loader().
    void close();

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
    // STATE idle, status empty, Update and Save disabled, Connect enabled,
    // gauge 0.
    void clear_state();

    // The link's close report (link thread, or the state thread inside
    // close_port() while the link holds its lock): ok sets notConnectedIdle
    // unless a firmware transfer is under way. Only this one write.
    void ovrel_callback(serialResponse result);
    // The loader's outcome for `file`; acts only on the image file and only
    // while the machine waits in serialFirmware for it.
    void update_complete_callback(const std::string& file, serialResponse status);
    // The loader's progress: status "Loading {p}%" and the gauge.
    void percentage_callback(int percentage);
    // "Failed to connect to OvrelCloud..." and the end of the run.
    void showOvrelCloudConnectError();

private:
    void updateThread();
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
    void step_requestFirmware();
    void step_serialFirmware();
    void boot_countdown();

    std::string completion_message() const;
    std::string latest_version_name() const;

    UpdateView& view;
    ViewCache cache;
    UpdateServices services;
    Sleeper& sleeper;

    std::thread stateThread;
    std::atomic<bool> thread_made{false};
    EventFlag stateThreadAlive;
    // Set when a run starts ending: from then on its end-of-run state (idle)
    // must not take presses, since nothing would act on them. Guarded together
    // with the presses' compare-and-set, so a press sees either the waiting
    // state or the ending run, never the gap between the two.
    mutable std::mutex press_mutex;
    bool run_ending = false;

    // The run's module link, made on the state thread and dropped at the end
    // of the run, so that a late close report of one run never reaches the
    // next.
    std::unique_ptr<ovrel_serial> ovrel_conn;

    Unit unit;
    network_settings net;
    monitor_settings mon;
    std::string device_fw;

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
