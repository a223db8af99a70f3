#include "app/cli/uninterruptible.h"

#include "app/cli/command_record.h"
#include "app/cli/work_folder.h"
#include "platform/signals.h"

#include <functional>
#include <iostream>
#include <mutex>

namespace ovrel::cli {

namespace {

// Guards the three below. Held while the program is being ended, so that a
// section being made then waits until the process has gone.
std::mutex mutex;
int writes_under_way = 0;
int held_signal = 0;                // the first request during a write; 0: none
std::function<void(int)> diverted;  // the station's stop, until it has been called

// Called with `mutex` held; never returns.
[[noreturn]] void end_program(int signal) {
    // The record would otherwise stay "started", as after a crash.
    end_open_records();
    remove_work_folders();
    platform::end_as_signalled(signal);
}

}  // namespace

void on_end_request(int signal) {
    std::unique_lock lock(mutex);
    if (diverted) {
        const std::function<void(int)> stop = std::move(diverted);
        diverted = nullptr;
        stop(signal);
        return;
    }
    if (writes_under_way == 0) end_program(signal);
    if (held_signal == 0) {
        held_signal = signal;
        std::cerr << "Ending once the write to the module has ended.\n" << std::flush;
    }
}

void divert_end_requests(std::function<void(int signal)> stop) {
    std::lock_guard lock(mutex);
    diverted = std::move(stop);
}

Uninterruptible::Uninterruptible() {
    std::lock_guard lock(mutex);
    ++writes_under_way;
}

Uninterruptible::~Uninterruptible() {
    std::unique_lock lock(mutex);
    if (--writes_under_way == 0 && held_signal != 0) end_program(held_signal);
}

}  // namespace ovrel::cli
