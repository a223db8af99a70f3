/*
 * Turns calls from the code under test into lines of a log that a test can wait on and compare.
 * Each view call and each requested pause ends in record(), which appends the line and wakes the
 * waiters. One mutex guards the view's state, and one condition variable serves both tests waiting
 * for events and messages waiting for release. A test usually takes size() first and passes it as
 * `from`, so that lines of earlier runs don't match.
 */
#include "tests/workflow/recording_view.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace ovrel::test {

// The observer is copied out and called without the lock, so it may itself call size() or
// events(). Line and time are appended under one lock, which keeps their indexes equal for
// time_of().
void RecordingView::record(const std::string& event) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer(event);
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        times_.push_back(std::chrono::steady_clock::now());
    }
    changed_.notify_all();
}

// The copies are stored before the line is recorded, so a test woken by "values" finds them in
// place.
void RecordingView::updateValues(const monitor_settings& mon, const network_settings& net) {
    {
        std::lock_guard lock(mutex_);
        last_mon_ = mon;
        last_net_ = net;
    }
    record("values");
}

void RecordingView::offerRestore(const Snapshot&, const std::vector<std::string>& changed) {
    std::string joined;
    for (const std::string& label : changed) joined += (joined.empty() ? "" : "|") + label;
    record("offerRestore:" + joined);
}

void RecordingView::showMessage(const std::string& text) {
    record("message:" + text);
    std::unique_lock lock(mutex_);
    if (!block_ || closing_) return;
    // A release frees only the messages already waiting: one that notes generation 0 returns once
    // it is 1, while a later one notes 1 and waits for 2.
    const long generation = release_generation_;
    ++blocked_;
    // Wakes wait_for_blocked(), which waits on the same condition variable.
    changed_.notify_all();
    changed_.wait(lock, [&] { return closing_ || release_generation_ != generation; });
    --blocked_;
}

// A call already under way keeps its own copy, so the former observer may still run just after
// this returns.
void RecordingView::set_observer(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void RecordingView::block_messages(bool on) {
    std::lock_guard lock(mutex_);
    block_ = on;
}

void RecordingView::release_messages() {
    {
        std::lock_guard lock(mutex_);
        ++release_generation_;
    }
    changed_.notify_all();
}

void RecordingView::closing() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
}

Events RecordingView::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t RecordingView::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

Events RecordingView::events_since(std::size_t from) const {
    std::lock_guard lock(mutex_);
    if (from >= events_.size()) return {};
    return Events(events_.begin() + static_cast<long>(from), events_.end());
}

Events RecordingView::filtered(const std::vector<std::string>& prefixes, std::size_t from) const {
    Events out;
    for (const std::string& e : events_since(from)) {
        for (const std::string& p : prefixes) {
            if (e.rfind(p, 0) == 0) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

long RecordingView::wait_for(const std::string& event, std::chrono::milliseconds limit, std::size_t from) const {
    std::unique_lock lock(mutex_);
    long found = -1;
    // The condition is checked before any waiting, so an event already in the log is found at
    // once.
    changed_.wait_for(lock, limit, [&] {
        found = index_of(events_, event, from);
        return found >= 0;
    });
    return found;
}

std::chrono::steady_clock::time_point RecordingView::time_of(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return times_.at(index);
}

bool RecordingView::wait_for_blocked(int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return blocked_ >= count; });
}

monitor_settings RecordingView::last_mon() const {
    std::lock_guard lock(mutex_);
    return last_mon_;
}

network_settings RecordingView::last_net() const {
    std::lock_guard lock(mutex_);
    return last_net_;
}

std::string pause_event(double seconds) {
    std::ostringstream out;
    out << "pause:" << seconds;
    return out.str();
}

// The stop token is ignored. The total is raised before the line is recorded, so it already
// includes a pause seen in the log.
void RecordingSleeper::sleep_for(std::chrono::duration<double> seconds, std::stop_token) {
    {
        std::lock_guard lock(mutex_);
        total_ += seconds.count();
    }
    log_.record(pause_event(seconds.count()));
    std::this_thread::sleep_for(1ms);
}

double RecordingSleeper::total_seconds() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void touch(const std::string& name) { std::ofstream(name) << "image"; }

long index_of(const Events& events, const std::string& event, std::size_t from) {
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i] == event) return static_cast<long>(i);
    }
    return -1;
}

Events slice(const Events& events, const std::string& first, const std::string& last, std::size_t from) {
    const long a = index_of(events, first, from);
    if (a < 0) return {};
    // The search starts one past `first`, so equal `first` and `last` need two separate events.
    const long b = index_of(events, last, static_cast<std::size_t>(a) + 1);
    if (b < 0) return {};
    return Events(events.begin() + a, events.begin() + b + 1);
}

}  // namespace ovrel::test
