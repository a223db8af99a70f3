/*
 * Lets a test act as the user: it runs the event loop by hand, sends the events a click or a close
 * would send, and records message boxes instead of showing them. Waiting rests on pump_until,
 * which pump calls with a condition that is only the clock. The event helpers run the handlers
 * before they return; work that these leave for later needs pumping.
 */
#include "tests/gui/gui_test_support.h"

#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>

#include <dlfcn.h>

#include <ostream>
#include <stdexcept>
#include <thread>

namespace ovrel::gui::test {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // limit of zero.
        if (std::chrono::steady_clock::now() >= end) return false;
        // With true, a call from inside another Yield returns quietly instead of raising an
        // assertion.
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();  // also deletes windows that were destroyed
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // The extra second makes the condition, not the limit, end the wait.
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

void PrintTo(const Message& m, std::ostream* os) {
    *os << "{\"" << m.text << "\", \"" << m.caption << "\", style " << m.style << "}";
}

MessageFn MessageRecorder::fn() {
    return [this](const wxString& text, const wxString& caption, long style, wxWindow*) {
        Message message{to_utf8(text), to_utf8(caption), style};
        // Recorded before on_show runs, so the callback already finds this message in the list.
        messages_.push_back(message);
        if (on_show) on_show(message);
    };
}

std::vector<Message> MessageRecorder::messages() const { return messages_; }

std::vector<std::string> MessageRecorder::texts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages_) texts.push_back(m.text);
    return texts;
}

void click(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

void set_check(wxCheckBox* box, bool on) {
    // SetValue changes the box without sending an event, so the handler would not hear of it
    // otherwise.
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(on ? 1 : 0);
    box->ProcessWindowEvent(event);
}

void close_box(wxTopLevelWindow* window) {
    wxCloseEvent event(wxEVT_CLOSE_WINDOW, window->GetId());
    event.SetEventObject(window);
    event.SetCanVeto(true);
    window->ProcessWindowEvent(event);
}

void type_text(wxTextCtrl* field, const std::string& text) {
    // Goes byte by byte, so the text has to be ASCII.
    for (char c : text) {
        field->SetInsertionPointEnd();
        field->WriteText(wxString(c));
    }
}

int max_length(wxTextCtrl* field) {
    // The limit lives in the native entry; ask GTK, which the toolkit has
    // already loaded, without needing its headers.
    using Getter = int (*)(void*);
    static auto getter = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, "gtk_entry_get_max_length"));
    if (!getter) throw std::runtime_error("gtk_entry_get_max_length not found");
    // The field has to be a single-line one; the handle of a multi-line field is not a GtkEntry.
    return getter(field->GetHandle());
}

}  // namespace ovrel::gui::test
