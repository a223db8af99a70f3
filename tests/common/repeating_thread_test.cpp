// The thread behind the token upkeep, and the sleeper behind the machine's
// pauses: both end their waits at once when stopped.
#include "common/repeating_thread.h"
#include "common/sleeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RepeatingThread, RunsAtOnceThenEveryIntervalUntilStopped) {
    std::atomic<int> runs{0};
    ovrel::RepeatingThread thread(100ms, [&](std::stop_token) { ++runs; });
    // The five second cap turns a thread that never runs into a failed count instead of a test
    // that hangs.
    const auto deadline = Clock::now() + 5s;
    while (runs.load() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(runs.load(), 3);
    thread.stop();
    // Read after stop(), so a run that finishes while the thread is stopping still counts as
    // allowed.
    const int at_stop = runs.load();
    // Two and a half intervals of 100 ms, long enough for a thread that was still running to raise
    // the count.
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(runs.load(), at_stop);  // nothing runs after stop()
    thread.stop();                    // again: nothing to do
}

TEST(RepeatingThread, StopEndsALongWaitAndAsksTheJobToGiveUp) {
    struct Case {
        const char* name;
        bool stop_inside_job;
    };
    for (const Case c : {Case{"waiting", false}, Case{"inside the job", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> runs{0};
        std::atomic<bool> in_job{false};
        std::atomic<bool> job_saw_stop{false};
        // With 600 s between runs a second one can't fall inside the test, so the count must stay
        // at 1 in both cases.
        ovrel::RepeatingThread thread(600s, [&](std::stop_token stop) {
            ++runs;
            if (!c.stop_inside_job) return;
            // Set only once the job is committed to its loop; runs goes up earlier, so it alone
            // would not show that the stop lands inside the job.
            in_job = true;
            // A job that only ends when told to, as an abandoned request does.
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            job_saw_stop = true;
        });
        const auto deadline = Clock::now() + 5s;
        while (runs.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        if (c.stop_inside_job) {
            while (!in_job.load() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        }
        const auto stopping = Clock::now();
        thread.stop();
        EXPECT_LT(Clock::now() - stopping, 500ms);
        EXPECT_EQ(runs.load(), 1);
        // Needs stop() to return only after the job has ended, because the flag is set as the
        // job's last step.
        EXPECT_EQ(job_saw_stop.load(), c.stop_inside_job);
    }
}

TEST(RealSleeper, SleepsItsTimeUnlessStopped) {
    ovrel::Sleeper& sleeper = ovrel::real_sleeper();
    auto start = Clock::now();
    sleeper.sleep_for(std::chrono::duration<double>(0.2));
    EXPECT_GE(Clock::now() - start, 200ms);

    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    start = Clock::now();
    // The stop arrives about 100 ms into a 30 s sleep, so ending within 2 s shows that it was cut
    // short.
    sleeper.sleep_for(std::chrono::duration<double>(30.0), stop.get_token());
    EXPECT_LT(Clock::now() - start, 2s);
    stopper.join();

    // A stop source stays stopped once asked, so the same token now tests a sleep that must not
    // begin.
    start = Clock::now();
    sleeper.sleep_for(std::chrono::duration<double>(30.0), stop.get_token());  // already stopped
    EXPECT_LT(Clock::now() - start, 100ms);
}
