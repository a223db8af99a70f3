// Records the calls of a module link's close callback, for the link's tests
// on a pseudo-terminal and on a COM port under wine.
#pragma once

#include "module_link/ovrel_serial.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ovrel::test {

// Records every call of a link's close callback, from whatever thread.
class CloseRecorder {
public:
    ovrel_serial::CloseCallback callback() {
        return [this](serialResponse result) {
            {
                std::lock_guard lock(mutex_);
                results_.push_back(result);
                times_.push_back(std::chrono::steady_clock::now());
            }
            changed_.notify_all();
        };
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return results_.size() >= count; });
    }
    std::vector<serialResponse> results() {
        std::lock_guard lock(mutex_);
        return results_;
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<serialResponse> results_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace ovrel::test
