/*
 * Implements the steady clock and the arithmetic that turns seconds into deadlines. A pause runs
 * from sleep_for through after and clock_span to the virtual wait_until, so another Clock only has
 * to supply now and wait_until.
 */
#include "common/clock.h"

#include <condition_variable>
#include <mutex>

namespace ovrel {

namespace {

class RealClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    bool wait_until(time_point deadline, std::stop_token stop) override {
        // A condition that nothing signals: only the time or the stop request
        // ends the wait.
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        // The constant false predicate sends spurious wakeups back to waiting. It also makes this
        // call return false in every case, so the result is read from the stop token.
        woken.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

void Clock::sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) { wait_until(after(seconds), stop); }

Clock::time_point Clock::after(std::chrono::duration<double> seconds) const { return now() + clock_span(seconds); }

Clock::duration clock_span(std::chrono::duration<double> seconds) {
    // In nanosecond ticks a century is about 3.2e18, which leaves room below the 64-bit limit of
    // 9.2e18 for adding now().
    constexpr std::chrono::duration<double> longest = std::chrono::hours(24 * 365 * 100);
    if (!(seconds.count() > 0)) {  // also NaN
        return Clock::duration::zero();
    }
    return std::chrono::duration_cast<Clock::duration>(seconds < longest ? seconds : longest);
}

Clock& real_clock() {
    static RealClock clock;
    return clock;
}

Sleeper& real_sleeper() { return real_clock(); }

}  // namespace ovrel
