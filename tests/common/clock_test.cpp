// The real clock's waits, the fake clock that tests drive, and the deadline
// read from either.
#include "common/clock.h"
#include "common/deadline.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>

using namespace std::chrono_literals;
using ovrel::Clock;
using ovrel::test::FakeClock;

namespace {

// A wait on a thread of its own, so that the test can watch it block.
// Dropping it stops the wait: a failed check never leaves the test hanging on
// a fake time that nobody moves any more.
class Waiter {
public:
    Waiter(Clock& clock, Clock::time_point deadline)
        : thread_(
              [this, &clock, deadline](std::stop_token stop) { done_.set_value(clock.wait_until(deadline, stop)); }) {}
    // A pause instead of a wait; its result is true.
    Waiter(Clock& clock, std::chrono::duration<double> pause)
        : thread_([this, &clock, pause](std::stop_token stop) {
              clock.sleep_for(pause, stop);
              done_.set_value(true);
          }) {}

    void stop() { thread_.request_stop(); }
    // What wait_until returned, or nothing while it still waits after `within`.
    std::optional<bool> result(std::chrono::milliseconds within) const {
        if (ended_.wait_for(within) != std::future_status::ready) return std::nullopt;
        return ended_.get();
    }

private:
    std::promise<bool> done_;
    std::shared_future<bool> ended_ = done_.get_future().share();
    std::jthread thread_;  // last: stopped and joined first
};

}  // namespace

TEST(RealClock, WaitUntilTellsAReachedDeadlineFromAStop) {
    Clock& clock = ovrel::real_clock();
    const auto start = clock.now();
    EXPECT_TRUE(clock.wait_until(start + 50ms, {}));
    EXPECT_GE(clock.now() - start, 50ms);

    Waiter stopped(clock, clock.now() + 30s);
    std::this_thread::sleep_for(50ms);
    stopped.stop();
    EXPECT_EQ(stopped.result(2s), false);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(clock.wait_until(clock.now() - 1s, stop.get_token())) << "a stop outweighs a passed deadline";
}

TEST(ClockSpan, IsHeldToWhatADeadlineCanBe) {
    struct Case {
        const char* name;
        double seconds;
        Clock::duration expected;
    };
    const Case cases[] = {
        {"a fraction", 0.25, 250ms},
        {"none", 0, Clock::duration::zero()},
        {"negative", -3, Clock::duration::zero()},
        {"NaN", std::nan(""), Clock::duration::zero()},
        {"beyond a century", 1e300, std::chrono::hours(24 * 365 * 100)},
        {"infinite", std::numeric_limits<double>::infinity(), std::chrono::hours(24 * 365 * 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ovrel::clock_span(std::chrono::duration<double>(c.seconds)), c.expected);
    }
}

TEST(Timeout, ReadsTheClockItIsGiven) {
    FakeClock clock;
    const auto start = clock.now();
    ovrel::timeout deadline(1.5, clock);
    EXPECT_EQ(deadline.start_time(), start);
    EXPECT_EQ(deadline.end_time(), start + 1500ms);
    clock.advance(1499ms);
    EXPECT_FALSE(deadline.is_timeout());
    clock.advance(1ms);
    EXPECT_TRUE(deadline.is_timeout()) << "at the end time the deadline has passed";

    deadline.reset_timer(1e300);  // a deadline that never comes must not wrap round into the past
    clock.advance(std::chrono::hours(24 * 365));
    EXPECT_FALSE(deadline.is_timeout());
}

TEST(FakeClock, WaitsWakeWhenTheTimeReachesThemAndNotBefore) {
    FakeClock clock;
    const auto start = clock.now();
    Waiter late(clock, start + 10s);
    Waiter early(clock, start + 5s);
    ASSERT_TRUE(clock.await_waiters(2, 2s));

    EXPECT_EQ(clock.next_deadline(2s), start + 5s) << "the earliest wait is the one due next";
    clock.advance(4999ms);
    EXPECT_EQ(early.result(50ms), std::nullopt);
    clock.advance(1ms);
    EXPECT_EQ(early.result(2s), true);
    EXPECT_EQ(late.result(50ms), std::nullopt);

    EXPECT_EQ(clock.advance_to_next_deadline(2s), start + 10s);
    EXPECT_EQ(clock.now(), start + 10s);
    EXPECT_EQ(late.result(2s), true);

    EXPECT_TRUE(clock.wait_until(start, {})) << "a deadline already passed returns at once";
    EXPECT_EQ(clock.next_deadline(50ms), std::nullopt) << "nobody waits";
    clock.advance_to(start);
    EXPECT_EQ(clock.now(), start + 10s) << "the time never goes back";
}

TEST(FakeClock, AStopEndsAWaitAndAPauseTakesItsTime) {
    FakeClock clock;
    {
        Waiter stopped(clock, clock.now() + 1h);
        ASSERT_TRUE(clock.next_deadline(2s));
        stopped.stop();
        EXPECT_EQ(stopped.result(2s), false);
        EXPECT_TRUE(clock.await_waiters(0, 2s));
    }

    const auto start = clock.now();
    Waiter pause(clock, std::chrono::duration<double>(0.1));
    EXPECT_EQ(clock.next_deadline(2s), start + 100ms);
    EXPECT_EQ(pause.result(50ms), std::nullopt);
    clock.advance(100ms);
    EXPECT_EQ(pause.result(2s), true);
}
