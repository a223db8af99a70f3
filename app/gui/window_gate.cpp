#include "app/gui/window_gate.h"

#include <wx/app.h>

#include <utility>

namespace ovrel::gui {

// Marks a posted box as over when it has been shown, and also when the posted
// call is dropped without running, so that its caller never waits for a box
// that will not come.
struct WindowGate::Completion {
    explicit Completion(std::shared_ptr<WindowGate> owner) : gate(std::move(owner)) {}
    ~Completion() { finish(); }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void finish() {
        {
            std::lock_guard lock(gate->mutex_);
            finished = true;
        }
        gate->released_.notify_all();
    }

    std::shared_ptr<WindowGate> gate;
    bool finished = false;  // guarded by gate->mutex_
};

void WindowGate::set_closing() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    released_.notify_all();
}

void WindowGate::detach() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        window_ = nullptr;
    }
    released_.notify_all();
}

bool WindowGate::closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

void WindowGate::post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    // Checked under the lock that set_closing takes: once closing has been
    // set, no call reaches the application's queue any more, so none is
    // queued while the application is being torn down.
    if (closing_ || !wxTheApp) return;
    wxTheApp->CallAfter([gate = shared_from_this(), call = std::move(call)] {
        if (gate->window_if_open()) call();
    });
}

void WindowGate::show_and_wait(const std::string& text, const std::string& caption) {
    auto done = std::make_shared<Completion>(shared_from_this());
    {
        std::lock_guard lock(mutex_);
        if (closing_ || !wxTheApp) return;
        wxTheApp->CallAfter([gate = shared_from_this(), done, text, caption] {
            if (WorkerMessagePresenter* window = gate->window_if_open()) {
                // Over when dismissed; also when the box goes with the
                // window, which drops `done`.
                window->present_worker_message(text, caption, [done] { done->finish(); });
                return;
            }
            done->finish();
        });
    }
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return done->finished || closing_; });
}

WorkerMessagePresenter* WindowGate::window_if_open() {
    std::lock_guard lock(mutex_);
    return closing_ ? nullptr : window_;
}

}  // namespace ovrel::gui
