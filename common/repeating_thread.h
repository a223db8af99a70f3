#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace ovrel {

// A job that runs on a thread of its own at once and then every `interval`,
// until stop(). The wait between runs ends at once on stop(); the job gets
// the stop token, so that a long job (a network request) can give up too.
//
// Threads: the owner makes, stops and destroys it; the job runs on the
// thread. stop() and the destructor wait for the job in progress, which must
// therefore end soon after its token is stopped. Neither may be called from
// the job itself.
class RepeatingThread {
public:
    using Job = std::function<void(std::stop_token stop)>;

    RepeatingThread(std::chrono::milliseconds interval, Job job);
    ~RepeatingThread();  // stop()
    RepeatingThread(const RepeatingThread&) = delete;
    RepeatingThread& operator=(const RepeatingThread&) = delete;

    // Wakes the thread, asks the job in progress to give up and joins.
    // Idempotent.
    void stop();

private:
    std::jthread thread_;
};

}  // namespace ovrel
