#pragma once

#include "app/account/sign_in.h"
#include "app/gui/gui_support.h"
#include "app/gui/login_dialog.h"
#include "app/workflow/update_services.h"

#include <wx/bmpbndl.h>

#include <functional>
#include <optional>
#include <string>

class wxWindow;

namespace ovrel::gui {

// Shows a message from a worker thread on the GUI thread and waits until it
// is dismissed; returns at once, showing nothing, once the window is closing
// or gone. Safe to call after the window has been destroyed.
using WorkerMessageFn = std::function<void(const std::string& text, const std::string& caption)>;

// The start-up steps around the cloud, handed to the window so that it can be
// built without a cloud. Every member may be empty, which skips the step.
// All but start_refresh and stop_refresh run on the GUI thread while the
// window is being built.
struct StartupServices {
    // Shows the splash screen with the logo and returns at once.
    std::function<void(wxWindow* frame, const wxBitmapBundle& logo)> splash;
    // Shows the sign-in dialog again and again until the installer has
    // signed in (cfg::LOGGED_IN).
    std::function<void(wxWindow* frame, const MessageFn& message)> sign_in_loop;
    // The latest firmware the cloud offers, or nothing. A network failure is
    // reported with `message` and gives nothing.
    std::function<std::optional<FirmwareDescription>(wxWindow* frame, const MessageFn& message)> fetch_latest_firmware;
    // The signed-in installer's first and last name.
    std::function<std::pair<std::string, std::string>()> user_name;
    // The signed-in installer's e-mail address, for the record of operations.
    std::function<std::string()> user_email;
    // Starts the token upkeep in the background. Its network failures go to
    // `message`.
    std::function<void(WorkerMessageFn message)> start_refresh;
    // Ends the token upkeep: wakes it from its wait, abandons a refresh in
    // flight and joins its thread. Called when the window closes (GUI thread,
    // after the window's messages have been released). May be called again.
    std::function<void()> stop_refresh;
};

}  // namespace ovrel::gui

namespace ovrel::gui {

// The splash screen with the logo, centred on the screen, gone after 2 s.
void show_splash(wxWindow* frame, const wxBitmapBundle& logo);

// Ends the program with success while its window is being built.
[[noreturn]] void end_before_the_window();

// Shows a fresh sign-in dialog, centred on `frame`, until cfg::LOGGED_IN, or
// until the installer closes one and chooses to quit (`ask`), which calls
// `quit`.
void run_sign_in_loop(wxWindow* frame, const MessageFn& message, const SignInService& service,
                      const QuestionFn& ask = question_box(),
                      const std::function<void()>& quit = end_before_the_window);

}  // namespace ovrel::gui
