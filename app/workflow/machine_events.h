#pragma once

#include "app/store/operation_record.h"
#include "app/workflow/states.h"
#include "common/serial_response.h"
#include "common/sleeper.h"
#include "module_link/cfg.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace ovrel {

// What other threads tell the state thread. Only the state thread changes
// the machine's state; everyone else posts one of these and goes on.
struct MachineEvent {
    enum class Kind {
        connect,          // Connect (GUI thread): a new run once the last one has ended
        save,             // Save config (GUI thread), with the records to write
        update,           // Update firmware (GUI thread)
        stop,             // File, Settings... (GUI thread)
        close,            // the window closes (GUI thread)
        link_closed,      // the module link's close report (its thread, or the state thread)
        loader_progress,  // the loader run's progress (its thread)
        loader_ended,     // the loader run's outcome (its thread)
        save_declined,    // a Save the window did not send (GUI thread): refused by the checks or cancelled
    };

    explicit MachineEvent(Kind kind_, std::uint64_t run_ = 0) : kind(kind_), run(run_) {}

    Kind kind;
    // The run a press, a close report or an outcome belongs to: one of an
    // earlier run is dropped. Not used for connect, stop and close, which act
    // on whatever is current.
    std::uint64_t run;
    serialResponse status = serialResponse::ok;           // link_closed, loader_ended
    std::string file;                                     // loader_ended: the image's label
    int percentage = 0;                                   // loader_progress
    network_settings net;                                 // save
    monitor_settings mon;                                 // save
    store::Operation operation = store::Operation::save;  // save: a save, or a restore from a snapshot
    // save_declined: why (refused or cancelled) and what the installer was told.
    store::Outcome declined = store::Outcome::refused;
    std::string message;
    // connect: the state a run starts in; connect except for tests.
    states first = states::connect;
};

// The state thread's inbox: any thread posts, the state thread waits and
// takes. A wait ends early when an event arrives that it is woken by: every
// wait by a stop or a close, a waiting state's wait by any event. Thread-safe.
class MachineInbox {
public:
    enum class WakeOn { stop_or_close, any };

    void post(MachineEvent event);

    // Pauses through `sleeper` for `seconds`, or less (see WakeOn). The pause
    // always goes through the sleeper, also when it ends at once, so that
    // what a sleeper records of a run does not depend on when events came.
    void wait(Sleeper& sleeper, std::chrono::duration<double> seconds, WakeOn wake_on);
    // Blocks until an event is there.
    void wait_for_event();
    // Every event posted so far, oldest first. They count as pending until
    // taken() says they have been acted on.
    std::deque<MachineEvent> take_all();
    void taken();
    // True while a stop or a close has been posted and not yet taken.
    bool stop_pending() const;
    // True while any event has been posted and not yet taken.
    bool pending() const;

private:
    static bool wakes(const MachineEvent& event, WakeOn wake_on);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<MachineEvent> events_;
    std::size_t in_hand_ = 0;  // taken, not yet acted on
    // The wait in progress, if any, and what ends it.
    std::stop_source* waiting_ = nullptr;
    WakeOn waiting_wake_on_ = WakeOn::any;
};

// What the state becomes when the state thread takes the link's close report
// in `current`: notConnectedIdle, unless the report is not ok or a press of
// Save or Update firmware is being carried out (a link that closed itself
// after a failed handshake may report once such a press was taken; it must
// neither undo it nor cut a save in two, and the boot command's close must
// not end the wait for the loader).
states after_link_closed(states current, serialResponse report);

// The states entered by a press of Save or Update firmware, up to the end of
// what they write to the module.
bool press_or_write_in_progress(states state);

// What taking a loader outcome comes to.
struct LoaderOutcome {
    states next;
    bool tell_module_failure = false;
};
// The outcome for `file` while the machine is in `current`: only the image's
// own report, and only while the machine waits for it in serialFirmware,
// ends the wait (updateComplete when ok; otherwise bombOut and the module
// failure message: a loader that never answered has left the module as it
// was, as a failed transfer may have, and either way the installer must learn
// that it was not updated).
LoaderOutcome after_loader_outcome(states current, const std::string& file, serialResponse status);

}  // namespace ovrel
