#pragma once

#include "common/sleeper.h"

#include <chrono>
#include <stop_token>

namespace ovrel {

// Where the program's deadlines and waits take their time from. The program
// runs on real_clock(); tests hand in a clock whose time moves only when the
// test moves it, so that a keep-alive schedule or a deadline is checked
// without sitting it out. The time is monotonic: a change of the wall clock
// neither ends a wait early nor stretches it.
//
// Thread-safety: every member may be called from any thread at once.
class Clock : public Sleeper {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual time_point now() const = 0;

    // Blocks until the time reaches `deadline` (true), or until `stop` is
    // requested (false; at once when it already is, even with the deadline
    // passed).
    virtual bool wait_until(time_point deadline, std::stop_token stop) = 0;

    // A pause is a wait for after(seconds): now() plus clock_span(seconds).
    using Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) final;

    time_point after(std::chrono::duration<double> seconds) const;
};

// `seconds` in the clock's own ticks, held to what a deadline can sensibly
// be: a negative or NaN span is none, one beyond a century is a century (a
// plain cast would overflow).
Clock::duration clock_span(std::chrono::duration<double> seconds);

// The steady clock of the machine; pauses sleep on the calling thread.
Clock& real_clock();

}  // namespace ovrel
