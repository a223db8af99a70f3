#pragma once

#include <csignal>

namespace ovrel::cli {

// While alive, Ctrl+C (and a polite kill) do not end the program: a save cut
// between its two strings, or a transfer cut in the middle, would leave the
// module half written. Everything in such a section has its own deadline.
class Uninterruptible {
public:
    Uninterruptible()
        : previous_interrupt_(std::signal(SIGINT, SIG_IGN)), previous_terminate_(std::signal(SIGTERM, SIG_IGN)) {}
    ~Uninterruptible() {
        std::signal(SIGINT, previous_interrupt_);
        std::signal(SIGTERM, previous_terminate_);
    }
    Uninterruptible(const Uninterruptible&) = delete;
    Uninterruptible& operator=(const Uninterruptible&) = delete;

private:
    using Handler = void (*)(int);
    Handler previous_interrupt_;
    Handler previous_terminate_;
};

}  // namespace ovrel::cli
