#include "platform/signals.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace ovrel::platform {

namespace {

// The running watch's handler; guarded, since the system calls the console
// handler on a thread it makes for each event.
std::mutex handler_mutex;
EndRequestWatch::Handler* running_handler = nullptr;

int signal_of(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // console closed, log-off, shutdown
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    // One request at a time, as on POSIX; the system's thread is the watch's.
    std::lock_guard lock(handler_mutex);
    if (running_handler == nullptr) return FALSE;
    (*running_handler)(signal_of(event));
    return TRUE;
}

}  // namespace

struct EndRequestWatch::State {
    explicit State(Handler on_request) : handler(std::move(on_request)) {}

    Handler handler;
};

EndRequestWatch::EndRequestWatch(Handler handler) : state_(std::make_unique<State>(std::move(handler))) {
    std::lock_guard lock(handler_mutex);
    if (running_handler != nullptr) {
        throw std::logic_error("a signal watch is running already");
    }
    running_handler = &state_->handler;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

EndRequestWatch::~EndRequestWatch() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        std::lock_guard lock(handler_mutex);
        running_handler = nullptr;
    }
}

void end_as_signalled(int signal) { std::_Exit(128 + signal); }

}  // namespace ovrel::platform
