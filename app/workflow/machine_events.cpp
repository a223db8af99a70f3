/*
 * Passes events from any thread to the one that runs the state machine, and holds the rules for
 * what a link or loader report does to the state. Posted events queue under one mutex; taking them
 * moves them out but leaves them counted until taken() is called. A timed wait sleeps outside the
 * lock and is cut short through a stop source that post() reaches by pointer.
 */
#include "app/workflow/machine_events.h"

#include "common/working_files.h"

#include <utility>

namespace ovrel {

bool MachineInbox::wakes(const MachineEvent& event, WakeOn wake_on) {
    if (wake_on == WakeOn::any) return true;
    return event.kind == MachineEvent::Kind::stop || event.kind == MachineEvent::Kind::close;
}

void MachineInbox::post(MachineEvent event) {
    std::lock_guard lock(mutex_);
    // Done under the mutex: the pointer leads to a local of wait(), which clears it under the same
    // mutex before that local goes.
    if (waiting_ && wakes(event, waiting_wake_on_)) waiting_->request_stop();
    events_.push_back(std::move(event));
    arrived_.notify_all();
}

void MachineInbox::wait(Sleeper& sleeper, std::chrono::duration<double> seconds, WakeOn wake_on) {
    std::stop_source wake;
    {
        std::lock_guard lock(mutex_);
        bool pending = false;
        // An event queued before the wait began must end it too, or a stop posted just earlier
        // would go unnoticed for the whole pause.
        for (const MachineEvent& event : events_) pending = pending || wakes(event, wake_on);
        if (pending) {
            wake.request_stop();
        } else {
            waiting_ = &wake;
            waiting_wake_on_ = wake_on;
        }
    }
    // Slept without the lock, so that post() can get in and end the pause.
    sleeper.sleep_for(seconds, wake.get_token());
    std::lock_guard lock(mutex_);
    if (waiting_ == &wake) waiting_ = nullptr;
}

void MachineInbox::wait_for_event() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !events_.empty(); });
}

std::deque<MachineEvent> MachineInbox::take_all() {
    std::lock_guard lock(mutex_);
    // Set under the same lock that empties the queue, so pending() never sees a gap between taking
    // the events and acting on them.
    in_hand_ = events_.size();
    return std::exchange(events_, {});
}

void MachineInbox::taken() {
    std::lock_guard lock(mutex_);
    in_hand_ = 0;
}

bool MachineInbox::stop_pending() const {
    std::lock_guard lock(mutex_);
    for (const MachineEvent& event : events_) {
        if (wakes(event, WakeOn::stop_or_close)) return true;
    }
    return false;
}

bool MachineInbox::pending() const {
    std::lock_guard lock(mutex_);
    return !events_.empty() || in_hand_ > 0;
}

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

states after_link_closed(states current, serialResponse report) {
    if (report != serialResponse::ok || press_or_write_in_progress(current)) return current;
    return states::notConnectedIdle;
}

LoaderOutcome after_loader_outcome(states current, const std::string& file, serialResponse status) {
    // Reports for another file or in another state leave the state as it is and raise no message.
    if (file != firmware_image_file || current != states::serialFirmware) return {current};
    if (status == serialResponse::ok) return {states::updateComplete};
    return {states::bombOut, true};
}

}  // namespace ovrel
