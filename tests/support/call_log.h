// Values handed to a callback from any thread, with the time each came, for
// tests that wait for calls made on another thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace ovrel::test {

template <typename Value>
class CallLog {
public:
    void add(Value value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
            times_.push_back(std::chrono::steady_clock::now());
        }
        changed_.notify_all();
    }
    // True once `count` calls have come in all, false when `within` passed first.
    bool wait_for(std::size_t count, std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return values_.size() >= count; });
    }
    std::vector<Value> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Value> values_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace ovrel::test
