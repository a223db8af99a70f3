#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ovrel::platform {

namespace {

constexpr std::array<int, 4> end_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Written to the pipe to stop the watch; no signal has the number 0.
constexpr unsigned char stop_byte = 0;

// The write end of the running watch's pipe; -1 without a watch. The signal
// handler may only touch a lock-free atomic.
std::atomic<int> pipe_write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: one write of one byte to a non-blocking pipe.
// A full pipe (hundreds of requests not yet handled) loses the byte, which
// the first of them already tells.
extern "C" void note_end_request(int signal) {
    const int saved_errno = errno;
    const int fd = pipe_write_end.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

struct EndRequestWatch::State {
    explicit State(Handler on_request) : handler(std::move(on_request)) {}

    Handler handler;
    int pipe_ends[2] = {-1, -1};
    std::array<struct sigaction, end_signals.size()> previous{};
    std::thread thread;

    void watch() {
        for (;;) {
            unsigned char byte = stop_byte;
            const ssize_t got = ::read(pipe_ends[0], &byte, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd readable{pipe_ends[0], POLLIN, 0};
                ::poll(&readable, 1, -1);
                continue;
            }
            if (got <= 0 || byte == stop_byte) return;
            handler(byte);
        }
    }
};

EndRequestWatch::EndRequestWatch(Handler handler) : state_(std::make_unique<State>(std::move(handler))) {
    if (::pipe2(state_->pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe for the signal watch");
    }
    int expected = -1;
    if (!pipe_write_end.compare_exchange_strong(expected, state_->pipe_ends[1])) {
        ::close(state_->pipe_ends[0]);
        ::close(state_->pipe_ends[1]);
        throw std::logic_error("a signal watch is running already");
    }
    state_->thread = std::thread([state = state_.get()] { state->watch(); });
    struct sigaction action {};
    action.sa_handler = note_end_request;
    sigemptyset(&action.sa_mask);
    // A request must not break off another thread's read or write of the
    // port: interrupted calls go on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < end_signals.size(); ++i) {
        ::sigaction(end_signals[i], &action, &state_->previous[i]);
    }
}

EndRequestWatch::~EndRequestWatch() {
    for (std::size_t i = 0; i < end_signals.size(); ++i) {
        ::sigaction(end_signals[i], &state_->previous[i], nullptr);
    }
    // The stop byte comes after every request noted so far: they are handled first.
    const unsigned char stop = stop_byte;
    while (::write(state_->pipe_ends[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd writable{state_->pipe_ends[1], POLLOUT, 0};
        ::poll(&writable, 1, -1);
    }
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // the handler itself dropped the watch
    } else {
        state_->thread.join();
    }
    pipe_write_end.store(-1);
    ::close(state_->pipe_ends[0]);
    ::close(state_->pipe_ends[1]);
}

void end_as_signalled(int signal) {
#ifdef __linux__
    // Also keeps a core pipe (systemd-coredump) from taking the memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    ::sigaction(signal, &by_default, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
    ::raise(signal);
    // A signal whose default is not to end the process.
    std::_Exit(128 + signal);
}

}  // namespace ovrel::platform
