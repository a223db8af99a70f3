#pragma once

#include <string>

namespace ovrel {

// What the window's taskbar button shows of a firmware transfer.
struct TaskbarShow {
    enum class State { none, normal, error };
    State state = State::none;
    int percent = 0;  // 0 to 100; the whole bar for an error

    bool operator==(const TaskbarShow&) const = default;
};

// Follows a firmware transfer through the calls the machine makes of its view
// and says what the taskbar button should show: the transfer's percentage
// while it runs, an error once it has failed (kept until the next run
// starts, so an installer who looked away still sees it), and nothing
// otherwise. Read-outs and saves show nothing: they take seconds, and their
// failures are not the module's firmware.
//
// Free of the toolkit, so that what the button shows is tested here; the
// window applies it where the platform has such a button. Not thread-safe:
// the window feeds it on the GUI thread, in the order the calls were made.
class TaskbarProgress {
public:
    // Each returns whether what the button shows has changed.
    bool status(const std::string& text);
    bool gauge(int value);
    bool message(const std::string& text);

    TaskbarShow shown() const { return shown_; }

private:
    bool show(TaskbarShow next);

    // From the status "Updating", shown just before the loader starts, until
    // the transfer's outcome.
    bool transferring_ = false;
    TaskbarShow shown_;
};

}  // namespace ovrel
