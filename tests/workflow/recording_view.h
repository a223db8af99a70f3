#pragma once

#include "app/workflow/snapshot.h"
#include "app/workflow/update_view.h"
#include "common/sleeper.h"
#include "module_link/cfg.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ovrel::test {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Records every UpdateView call as one line ("status:Get FW", "gauge:5",
// "save:1", "message:...", "values", ...), in call order, from any thread.
// Pauses of a RecordingSleeper land in the same log ("pause:0.1"), so a test
// can check where the pauses fall between the calls.
//
// showMessage either returns at once or, with block_messages(true), blocks
// its caller until release_messages() or closing() is called, like a modal
// box the installer has not yet dismissed.
class RecordingView : public UpdateView {
public:
    void SetStatusText(const std::string& text) override { record("status:" + text); }
    void setGauge(int value) override { record("gauge:" + std::to_string(value)); }
    void enableConnect(bool on) override { record(std::string("connect:") + (on ? "1" : "0")); }
    void enableSave(bool on) override { record(std::string("save:") + (on ? "1" : "0")); }
    void enableUpdate(bool on) override { record(std::string("update:") + (on ? "1" : "0")); }
    void showModuleFirmware(const std::string& text) override { record("fw:" + text); }
    void updateValues(const monitor_settings& mon, const network_settings& net) override;
    void checkDhcp() override { record("checkDhcp"); }
    void checkMonEnabled() override { record("checkMonEnabled"); }
    void showMessage(const std::string& text) override;
    // "offerRestore:" and the labels joined by "|".
    void offerRestore(const Snapshot& before, const std::vector<std::string>& changed) override;

    void record(const std::string& event);
    // Called with every event on the recording thread, just before it is
    // recorded: for checks that must be made at that very moment.
    void set_observer(std::function<void(const std::string&)> observer);

    // Messages block until released (or closing()).
    void block_messages(bool on);
    void release_messages();
    // The window starts closing: waiting messages return, later ones at once.
    void closing();

    Events events() const;
    std::size_t size() const;
    // The events from `from` on.
    Events events_since(std::size_t from) const;
    // Only the events that start with one of the prefixes ("status:", ...).
    Events filtered(const std::vector<std::string>& prefixes, std::size_t from = 0) const;
    std::vector<std::string> messages() const { return filtered({"message:"}); }

    // Waits until `event` has been recorded at or after index `from`; gives its
    // index, or -1 when `limit` passes first.
    long wait_for(const std::string& event, std::chrono::milliseconds limit = 10s, std::size_t from = 0) const;
    // When the event at `index` was recorded.
    std::chrono::steady_clock::time_point time_of(std::size_t index) const;

    // Waits until `count` messages are blocked in showMessage.
    bool wait_for_blocked(int count, std::chrono::milliseconds limit = 10s) const;

    // Copies of the records as the last updateValues call saw them.
    monitor_settings last_mon() const;
    network_settings last_net() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Events events_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    bool block_ = false;
    bool closing_ = false;
    long release_generation_ = 0;
    int blocked_ = 0;
    std::function<void(const std::string&)> observer_;
    monitor_settings last_mon_;
    network_settings last_net_;
};

// Records each requested pause into the view's log and its total, and sleeps
// only a millisecond, so a read-out runs fast while the waiting states do not
// spin the processor.
class RecordingSleeper : public Sleeper {
public:
    explicit RecordingSleeper(RecordingView& log) : log_(log) {}
    using Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) override;
    double total_seconds() const;

private:
    RecordingView& log_;
    mutable std::mutex mutex_;
    double total_ = 0;
};

// "pause:3", "pause:0.1": the form used in the event log.
std::string pause_event(double seconds);

// Writes a small file named `name` in the working directory.
void touch(const std::string& name);

// Index of the first event equal to `event` at or after `from`; -1 if none.
long index_of(const Events& events, const std::string& event, std::size_t from = 0);
// The events between the first `first` and the next `last` after it, both
// included; empty when either is missing.
Events slice(const Events& events, const std::string& first, const std::string& last, std::size_t from = 0);

}  // namespace ovrel::test
