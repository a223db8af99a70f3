#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ovrel::gui {

// What the gate needs of the window: a worker's message shown on the GUI
// thread, `dismissed` run once the installer has dismissed it.
class WorkerMessagePresenter {
public:
    virtual void present_worker_message(const std::string& text, const std::string& caption,
                                        std::function<void()> dismissed) = 0;

protected:
    ~WorkerMessagePresenter() = default;
};

// The way from other threads into the main window. Shared by the window and
// every call posted for it, so a posted call that runs after the window is
// gone finds it gone and does nothing. Thread-safe.
//
// A worker that asks for a message waits here until the installer has
// dismissed it, or until the window starts closing, which releases every
// waiting worker at once: the GUI thread never waits for a worker that is
// itself waiting for the GUI thread.
class WindowGate : public std::enable_shared_from_this<WindowGate> {
public:
    explicit WindowGate(WorkerMessagePresenter* window) : window_(window) {}

    // From now on nothing more is posted or carried out, and every waiting
    // message is released.
    void set_closing();
    // The window is being destroyed: as set_closing, and posted calls that
    // still run find no window.
    void detach();
    bool closing() const;

    // Queues `call` for the GUI thread, behind every call queued before it;
    // it runs only while the window is open.
    void post(std::function<void()> call);

    // Shows a box on the GUI thread (present_worker_message) and
    // waits until it is dismissed, or until the window starts closing. Never
    // called on the GUI thread.
    void show_and_wait(const std::string& text, const std::string& caption);

private:
    struct Completion;

    WorkerMessagePresenter* window_if_open();

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool closing_ = false;
    WorkerMessagePresenter* window_;
};

}  // namespace ovrel::gui
