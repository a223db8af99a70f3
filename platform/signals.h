#pragma once

#include <functional>
#include <memory>

// The requests from outside the program to end it, taken in hand so that a
// write to the module is never cut in the middle.
namespace ovrel::platform {

// While alive, every request to end the program calls the handler instead:
// on POSIX SIGINT (Ctrl+C), SIGTERM (a polite kill), SIGHUP (the terminal or
// the SSH session went) and SIGQUIT (Ctrl+\); on Windows Ctrl+C (SIGINT),
// Ctrl+Break (SIGBREAK) and the console closing, a log-off or a shutdown
// (SIGTERM). The handler runs on a thread of the watch's own, one request at
// a time and in the order they came, and may end the process there.
//
// One watch at a time per process. Blocking calls of other threads are not
// broken off by a request (POSIX: SA_RESTART; the serial port's poll() waits
// go on after EINTR).
//
// Windows: the system ends the process about 5 s after a console close, a
// log-off or a shutdown, whatever the handler does; Ctrl+C and Ctrl+Break it
// leaves to the handler. A program without a console hears nothing.
class EndRequestWatch {
public:
    using Handler = std::function<void(int signal)>;

    explicit EndRequestWatch(Handler handler);
    // Puts back what the signals did before and joins the thread; a handler
    // call in progress finishes first.
    ~EndRequestWatch();
    EndRequestWatch(const EndRequestWatch&) = delete;
    EndRequestWatch& operator=(const EndRequestWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Ends the process the way `signal` ends it when nobody catches it, so that
// a shell or a script sees it end by that signal (POSIX; on Windows the exit
// status is 128 + signal). No core file is written, even for SIGQUIT: it
// would hold the session's token and password.
[[noreturn]] void end_as_signalled(int signal);

}  // namespace ovrel::platform
