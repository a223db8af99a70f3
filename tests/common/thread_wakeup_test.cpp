// Waits that another thread ends must always end. The Windows runtime's
// semaphore (and the stop callbacks built on it) once lost a wake-up now and
// then: the waiter slept on after the release, which would hang the serial
// link's turn-taking and any thread stopped while its stop callback ran.
// Many rounds, because the fault showed in about one run in ten; a watchdog
// turns a hang into a failure that says what hung.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Ends the test program with a message when it is not dismissed in time.
class Watchdog {
public:
    explicit Watchdog(const char* what)
        : thread_([this, what] {
              std::unique_lock lock(mutex_);
              if (!dismissed_cv_.wait_for(lock, 30s, [this] { return dismissed_; })) {
                  std::fprintf(stderr, "%s: a wait never ended\n", what);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        dismissed_cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable dismissed_cv_;
    bool dismissed_ = false;
    std::thread thread_;
};

// Two threads hand a turn to and fro, as exchanges on the serial link do:
// each release must wake the one waiting, also one that has fallen asleep.
TEST(ThreadWakeup, EveryReleaseOfASemaphoreWakesItsWaiter) {
    const Watchdog watchdog("semaphore hand-over");
    for (int round = 0; round < 1000; ++round) {
        std::binary_semaphore to_worker{0};
        std::thread worker([&] { to_worker.acquire(); });
        // Now and then the worker is given time to fall asleep first: a
        // release to a sleeping waiter is what went missing.
        if (round % 2 == 1) std::this_thread::sleep_for(1ms);
        to_worker.release();
        worker.join();
    }
}

// A thread waiting with a stop callback that wakes it, stopped from another
// thread: the waiter may leave (and destroy the callback) while the callback
// is still running, which must wait for it and then go on.
TEST(ThreadWakeup, AThreadStoppedDuringItsWaitAlwaysEnds) {
    const Watchdog watchdog("stop during a wait");
    for (int round = 0; round < 300; ++round) {
        std::atomic<bool> waiting{false};
        std::jthread thread([&](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable woken;
            bool stopped = false;
            std::stop_callback wake(stop, [&] {
                std::lock_guard lock(mutex);
                stopped = true;
                woken.notify_all();
            });
            std::unique_lock lock(mutex);
            waiting = true;
            woken.wait_for(lock, 60s, [&] { return stopped; });
        });
        while (!waiting.load()) std::this_thread::sleep_for(1ms);
        thread.request_stop();
        thread.join();
    }
}

}  // namespace
