#include "app/gui/login_dialog.h"

#include "module_link/cfg.h"
#include "ovrel/build_settings.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

namespace ovrel::gui {

wxWindowID ID_LOGIN() {
    // Held for the life of the process, so the identifier is never handed out
    // again while no dialog uses it.
    static const wxWindowIDRef id = wxWindow::NewControlId();
    return id;
}

LoginDialog::LoginDialog(wxWindow* parent, wxWindowID id, const wxString& /*title*/, SignInService service,
                         MessageFn message, long /*style*/)
    : wxDialog(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      service_(std::move(service)),
      message_(std::move(message)) {
    SetBackgroundColour(*wxWHITE);
    emailLabel = new wxStaticText(this, wxID_ANY, "User Email");
    email = new wxTextCtrl(this, wxID_ANY, wxString());
    passwordLabel = new wxStaticText(this, wxID_ANY, "Password");
    password = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    password->SetMaxLength(16);
    login = new wxButton(this, ID_LOGIN(), "Login", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    style_button(login);
    loginBox = new wxStaticBox(this, wxID_ANY, "Login");
    const std::string signup(build_settings::signup_url);
    link = new wxHyperlinkCtrl(this, wxID_ANY, "Signup", from_utf8(signup));

    do_layout();
    SetTitle("Installer Login");

    login->Bind(wxEVT_BUTTON, &LoginDialog::OnClick, this);
    Bind(wxEVT_CLOSE_WINDOW, &LoginDialog::OnClose, this);
}

void LoginDialog::do_layout() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBoxSizer(loginBox, wxVERTICAL);
    loginBox->Lower();

    auto* email_row = new wxBoxSizer(wxHORIZONTAL);
    email_row->Add(emailLabel, 1, wxALL, 5);
    email_row->Add(email, 1, wxALL, 5);
    box->Add(email_row, 0, wxALIGN_RIGHT | wxALL, 4);

    auto* password_row = new wxBoxSizer(wxHORIZONTAL);
    password_row->Add(passwordLabel, 1, wxALL, 5);
    password_row->Add(password, 1, wxALL, 5);
    box->Add(password_row, 0, wxALIGN_RIGHT | wxALL, 4);
    top->Add(box, 0, wxEXPAND);

    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    button_row->Add(link, 1, wxALL, 5);
    button_row->Add(login, 1, wxALL, 5);
    top->Add(button_row, 0, wxALL | wxALIGN_RIGHT, 4);

    SetSizer(top);
    top->Fit(this);
    Layout();
}

void LoginDialog::say(const char* text, const char* caption) {
    message_(text, caption, wxOK | wxICON_INFORMATION, this);
}

void LoginDialog::OnClick(wxCommandEvent&) {
    EMAIL = to_utf8(email->GetValue());
    PASSWORD = to_utf8(password->GetValue());
    loginRequest(EMAIL, PASSWORD);
    if (IsModal()) EndModal(wxID_OK);
}

void LoginDialog::OnClose(wxCloseEvent&) {
    // No sign-in: start-up sees the flag unchanged and shows a fresh dialog.
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Destroy();
    }
}

void LoginDialog::loginRequest(const std::string& email_text, const std::string& password_text) {
    const std::optional<bool> logged_in = sign_in_step(
        service_, email_text, password_text, [this](const char* text, const char* caption) { say(text, caption); });
    if (logged_in) cfg::LOGGED_IN = *logged_in;
}

}  // namespace ovrel::gui
