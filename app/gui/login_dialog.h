#pragma once

#include "app/account/sign_in.h"
#include "app/gui/gui_support.h"

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxButton;
class wxCloseEvent;
class wxCommandEvent;
class wxHyperlinkCtrl;
class wxKeyEvent;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace ovrel::gui {

// The identifier of the sign-in dialog's Login button.
wxWindowID ID_LOGIN();

using ovrel::SignInResult;
using ovrel::SignInService;

// Asks the installer a yes-or-no question in a modal box; true for Yes.
using QuestionFn = std::function<bool(const wxString& text, const wxString& caption, wxWindow* parent)>;

// The real thing: a modal wxMessageBox with Yes and No.
QuestionFn question_box();

// What ShowModal() gives when the installer closed the dialog and chose to
// quit the program rather than sign in.
inline constexpr int sign_in_quit = wxID_EXIT;

// The question asked when the dialog is closed without signing in.
inline const char* const quit_question = "Quit Ovrel Control Config Tool?\n";

// The modal dialog in which the installer signs in with the e-mail address
// and password of a cloud account. One press of Login signs in, fetches the
// profile, and sets cfg::LOGGED_IN; the dialog then ends whatever the outcome
// and start-up decides from the flag whether to show a fresh one. Enter in
// the password field presses Login. Closing the dialog (its close box or
// Escape) asks whether to quit: Yes ends it with sign_in_quit, No leaves it
// up as it was, so an installer without an account or a network is never
// trapped in it. GUI thread only; the cloud calls block it while they run.
class LoginDialog : public wxDialog {
public:
    // `title` and `style` are replaced by the dialog's own. `email_text`
    // fills the e-mail field: what the installer typed in the dialog before.
    LoginDialog(wxWindow* parent, wxWindowID id, const wxString& title, SignInService service,
                MessageFn message = message_box(), QuestionFn ask = question_box(), const std::string& email_text = {},
                long style = wxDEFAULT_DIALOG_STYLE);

    void OnClick(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // The sign-in step with the two texts: its outcome is cfg::LOGGED_IN and
    // the shared records; every failure ends in a message.
    void loginRequest(const std::string& email, const std::string& password);

    // The texts read at the last press of Login.
    std::string EMAIL;
    std::string PASSWORD;

    wxStaticText* emailLabel;
    wxTextCtrl* email;
    wxStaticText* passwordLabel;
    wxTextCtrl* password;
    wxButton* login;
    wxStaticBox* loginBox;
    wxHyperlinkCtrl* link;

private:
    void do_layout();
    void say(const char* text, const char* caption);

    SignInService service_;
    MessageFn message_;
    QuestionFn ask_;
};

}  // namespace ovrel::gui
