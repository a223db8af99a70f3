#pragma once

#include <functional>

namespace ovrel::cli {

// What a request from outside to end the program (Ctrl+C, a kill, a closed
// terminal or SSH session, Ctrl+\) does. Outside a write to the module it
// ends the program at once; during one it is held until the write has ended,
// since a save cut between its two strings, a certificate stored without its
// key, or a transfer cut in the middle would leave the module half written.
// Either way the working folders go first, and the program then ends as the
// signal asks (see platform::end_as_signalled). Everything in a write has its
// own deadline, so a held request waits a bounded time.
//
// Called on the signal watch's thread (main starts the watch).
void on_end_request(int signal);

// While a command serves modules one after another (the station), the first
// request to end the program only asks it to stop taking new ones: `stop` is
// called with the signal, on the signal watch's thread, and must return at
// once. A second request is taken as above. An empty function ends the
// diversion.
void divert_end_requests(std::function<void(int signal)> stop);

// A write to the module: alive while it is under way. Sections may nest and
// may be made on any thread. Once a request is being acted on, making one
// waits for the end of the program: no write starts after that.
class Uninterruptible {
public:
    Uninterruptible();
    // A request held meanwhile is acted on here, when the last section ends.
    ~Uninterruptible();
    Uninterruptible(const Uninterruptible&) = delete;
    Uninterruptible& operator=(const Uninterruptible&) = delete;
};

}  // namespace ovrel::cli
