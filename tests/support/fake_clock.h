// A clock for tests whose time moves only when the test moves it.
#pragma once

#include "common/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace ovrel::test {

// Its time starts at an arbitrary point and stands still until advance() or
// advance_to() moves it; every wait whose deadline the time then reaches
// wakes. A wait blocks in real time, so code under test runs on its own
// threads as it would on the real clock, only the time is the test's.
//
// next_deadline() tells what anyone is waiting for, so a test can check a
// schedule ("the first poll is due 10 s after the handshake") and then jump
// straight to it.
//
// Thread-safety: every member may be called from any thread at once.
class FakeClock final : public ovrel::Clock {
public:
    FakeClock() = default;

    time_point now() const override;
    bool wait_until(time_point deadline, std::stop_token stop) override;

    // Moves the time forward (never back) and wakes the waits it reaches.
    void advance(duration by);
    void advance_to(time_point when);

    // The earliest deadline a thread waits for that is still ahead, once some
    // thread waits for one; nothing if none does within `patience` of real
    // time.
    std::optional<time_point> next_deadline(std::chrono::milliseconds patience) const;
    // Jumps to next_deadline() and gives it.
    std::optional<time_point> advance_to_next_deadline(std::chrono::milliseconds patience);

    // Whether, within `patience` of real time, exactly `count` waits are in
    // progress (those due but not yet woken included): await_waiters(0, ...)
    // tells that a stop has ended every wait.
    bool await_waiters(std::size_t count, std::chrono::milliseconds patience) const;

private:
    std::optional<time_point> next_deadline_locked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    time_point now_ = time_point{} + std::chrono::hours(1);
    std::multiset<time_point> deadlines_;  // of the waits in progress
};

}  // namespace ovrel::test
