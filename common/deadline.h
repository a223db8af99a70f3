#pragma once

#include "common/clock.h"

#include <chrono>

namespace ovrel {

// A deadline made with a duration in seconds (fractions allowed), on the
// clock it is given. The clock is monotonic, so a wall-clock change while a
// reply is awaited neither ends the wait early nor stretches it. The clock
// must outlive the deadline.
class timeout {
public:
    using clock = std::chrono::steady_clock;

    explicit timeout(double seconds, const Clock& source = real_clock()) : source_(&source) { reset_timer(seconds); }

    // True once the current time is at or after the end time.
    bool is_timeout() const { return source_->now() >= end_; }

    void reset_timer(double seconds) {
        start_ = source_->now();
        end_ = start_ + clock_span(std::chrono::duration<double>(seconds));
    }

    clock::time_point start_time() const { return start_; }
    clock::time_point end_time() const { return end_; }

private:
    const Clock* source_;
    clock::time_point start_;
    clock::time_point end_;
};

}  // namespace ovrel
