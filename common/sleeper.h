#pragma once

#include <chrono>
#include <stop_token>

namespace ovrel {

// The one way the workflow pauses: the pausing half of a Clock (common/clock.h).
// Production code uses real_sleeper(), the real clock; tests hand in a sleeper
// that returns at once (or records the pauses) so that a read-out with its
// prescribed pauses runs in milliseconds.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Sleeps for `seconds`, or less: it returns as soon as `stop` is
    // requested (at once when it already is), so that a stopped thread never
    // sits out a pause.
    virtual void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) = 0;
    void sleep_for(std::chrono::duration<double> seconds) { sleep_for(seconds, std::stop_token{}); }
};

// real_clock() as a sleeper: sleeps on the calling thread for the given time.
// Thread-safe.
Sleeper& real_sleeper();

}  // namespace ovrel
