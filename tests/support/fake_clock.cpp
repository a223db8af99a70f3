/*
 * Lets threads wait on a time that the test sets by hand. A wait files its deadline in a sorted
 * multiset and sleeps on a condition variable until the time is moved far enough or a stop comes,
 * then takes its entry out. The same variable is notified when entries come and go, so the test's
 * queries sleep on it too.
 */
#include "tests/support/fake_clock.h"

namespace ovrel::test {

FakeClock::time_point FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool FakeClock::wait_until(time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Several waits may share a deadline, so the iterator is kept: erasing by value would drop the
    // others' entries too.
    const auto entry = deadlines_.insert(deadline);
    changed_.notify_all();  // a test may be waiting in next_deadline()
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    deadlines_.erase(entry);
    changed_.notify_all();
    // After a stop the wait still returns the predicate's value, so a deadline already reached
    // would give true without the second check.
    return reached && !stop.stop_requested();
}

void FakeClock::advance(duration by) {
    std::lock_guard lock(mutex_);
    if (by > duration::zero()) {
        now_ += by;
    }
    changed_.notify_all();
}

void FakeClock::advance_to(time_point when) {
    std::lock_guard lock(mutex_);
    if (when > now_) {
        now_ = when;
    }
    changed_.notify_all();
}

std::optional<FakeClock::time_point> FakeClock::next_deadline_locked() const {
    // Strictly later than now_: a wait due at now_ may not have erased its entry yet, and jumping
    // to it would move nothing.
    const auto ahead = deadlines_.upper_bound(now_);
    if (ahead == deadlines_.end()) {
        return std::nullopt;
    }
    return *ahead;
}

std::optional<FakeClock::time_point> FakeClock::next_deadline(std::chrono::milliseconds patience) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return next_deadline_locked().has_value(); });
    return next_deadline_locked();
}

std::optional<FakeClock::time_point> FakeClock::advance_to_next_deadline(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return next_deadline_locked().has_value(); });
    // The lock stays held from here to the jump, so no other thread moves the time in between.
    const auto next = next_deadline_locked();
    if (next) {
        now_ = *next;
        changed_.notify_all();
    }
    return next;
}

bool FakeClock::await_waiters(std::size_t count, std::chrono::milliseconds patience) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return deadlines_.size() == count; });
}

}  // namespace ovrel::test
