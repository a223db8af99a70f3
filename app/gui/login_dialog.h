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
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace ovrel::gui {

// The identifier of the sign-in dialog's Login button.
wxWindowID ID_LOGIN();

using ovrel::SignInResult;
using ovrel::SignInService;

// The modal dialog in which the installer signs in with the e-mail address
// and password of a cloud account. One press of Login signs in, fetches the
// profile, and sets cfg::LOGGED_IN; the dialog then ends whatever the outcome
// and start-up decides from the flag whether to show a fresh one. GUI thread
// only; the cloud calls block it while they run.
class LoginDialog : public wxDialog {
public:
    // `title` and `style` are replaced by the dialog's own.
    LoginDialog(wxWindow* parent, wxWindowID id, const wxString& title, SignInService service,
                MessageFn message = message_box(), long style = wxDEFAULT_DIALOG_STYLE);

    void OnClick(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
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
};

}  // namespace ovrel::gui
