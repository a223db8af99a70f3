#pragma once

#include <chrono>

namespace ovrel {

// A deadline made with a duration in seconds (fractions allowed). It runs on the
// monotonic clock, so a wall-clock change while a reply is awaited neither ends
// the wait early nor stretches it.
class timeout {
public:
    using clock = std::chrono::steady_clock;

    explicit timeout(double seconds) { reset_timer(seconds); }

    // True once the current time is at or after the end time.
    bool is_timeout() const { return clock::now() >= end_; }

    void reset_timer(double seconds) {
        start_ = clock::now();
        end_ = start_ + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    }

    clock::time_point start_time() const { return start_; }
    clock::time_point end_time() const { return end_; }

private:
    clock::time_point start_;
    clock::time_point end_;
};

}  // namespace ovrel
