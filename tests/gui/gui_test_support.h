#pragma once

// Running wxWidgets windows inside GoogleTest: the application object, event
// pumping, a recorder for message boxes, and a driver that acts on modal
// dialogs from inside their own event loop.

#include "app/gui/gui_support.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class wxCheckBox;
class wxTextCtrl;

namespace ovrel::gui::test {

// Runs the event loop until `done` is true or the time is up; false on time-out.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs whatever is pending now, and whatever that posts, for a short while.
void pump(std::chrono::milliseconds duration = std::chrono::milliseconds(50));

// One message box as the program asked for it.
struct Message {
    std::string text;
    std::string caption;
    long style;
    bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* os);

// Stands in for the real message boxes: records each and returns at once, or
// runs `on_show` first (while the "box is up").
class MessageRecorder {
public:
    MessageFn fn();
    std::vector<Message> messages() const;
    std::vector<std::string> texts() const;
    std::function<void(const Message&)> on_show;

private:
    std::vector<Message> messages_;
};

// Acts on modal dialogs of type D: each queued action is run on the next tick
// at which a dialog of that type is modal, one action per tick, from inside
// the dialog's modal loop. Leftover modal dialogs of that type are cancelled
// when the driver is destroyed, so a failing test cannot hang.
template <class D>
class ModalDriver : public wxTimer {
public:
    ModalDriver() { Start(10); }
    ~ModalDriver() override { Stop(); }

    ModalDriver& then(std::function<void(D&)> action) {
        actions_.push_back(std::move(action));
        return *this;
    }
    std::size_t pending() const { return actions_.size(); }
    int handled() const { return handled_; }

    void Notify() override {
        D* dialog = find();
        if (!dialog) return;
        if (actions_.empty()) {
            ADD_FAILURE() << "a modal dialog came up with no action queued for it";
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        auto action = std::move(actions_.front());
        actions_.pop_front();
        ++handled_;
        action(*dialog);
    }

private:
    static D* find() {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<D*>(window); dialog && dialog->IsModal()) return dialog;
        }
        return nullptr;
    }

    std::deque<std::function<void(D&)>> actions_;
    int handled_ = 0;
};

// Sends a button click the way the toolkit does.
void click(wxWindow* button);
// Ticks or clears a check box and sends its event, as a click would.
void set_check(wxCheckBox* box, bool on);
// Asks a top-level window to close, as its close box does.
void close_box(wxTopLevelWindow* window);

// Types `text` into the field one character at a time at its end, as the
// installer would.
void type_text(wxTextCtrl* field, const std::string& text);

// The maximum number of characters the installer can type into a text field;
// 0 when there is no limit.
int max_length(wxTextCtrl* field);

}  // namespace ovrel::gui::test
