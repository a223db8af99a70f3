#include "app/gui/login_dialog.h"

#include "app/gui/accessible_names.h"

#include "module_link/cfg.h"
#include "ovrel/build_settings.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/msgdlg.h>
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

QuestionFn question_box() {
    return [](const wxString& text, const wxString& caption, wxWindow* parent) {
        return wxMessageBox(text, caption, wxYES_NO | wxICON_QUESTION, parent) == wxYES;
    };
}

namespace {

// Wide enough for a whole ordinary address, "firstname.lastname@example.com".
constexpr int field_width_chars = 30;

}  // namespace

LoginDialog::LoginDialog(wxWindow* parent, wxWindowID id, const wxString& /*title*/, SignInService service,
                         MessageFn message, QuestionFn ask, const std::string& email_text, long /*style*/)
    : wxDialog(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      service_(std::move(service)),
      message_(std::move(message)),
      ask_(std::move(ask)) {
    SetBackgroundColour(*wxWHITE);
    emailLabel = new wxStaticText(this, wxID_ANY, "User Email");
    email = new wxTextCtrl(this, wxID_ANY, from_utf8(email_text));
    passwordLabel = new wxStaticText(this, wxID_ANY, "Password");
    password = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    password->SetMaxLength(16);
    // Both fields as wide, so the right-aligned rows line up.
    const wxSize field_size = email->GetSizeFromTextSize(email->GetCharWidth() * field_width_chars);
    email->SetMinSize(field_size);
    password->SetMinSize(field_size);
    login = new wxButton(this, ID_LOGIN(), "Login", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    style_button(login);
    loginBox = new wxStaticBox(this, wxID_ANY, "Login");
    const std::string signup(build_settings::signup_url);
    link = new wxHyperlinkCtrl(this, wxID_ANY, "Signup", from_utf8(signup));

    do_layout();
    // The keyboard goes as the dialog shows them: Signup is left of Login.
    link->MoveBeforeInTabOrder(login);
    name_by_labels({{emailLabel, email}, {passwordLabel, password}});
    SetTitle("Installer Login");

    login->Bind(wxEVT_BUTTON, &LoginDialog::OnClick, this);
    password->Bind(wxEVT_TEXT_ENTER, &LoginDialog::OnClick, this);
    Bind(wxEVT_CLOSE_WINDOW, &LoginDialog::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &LoginDialog::OnCharHook, this);
    // The caret where the installer goes on typing: after an e-mail kept from
    // the dialog before, in the password field.
    if (email_text.empty()) {
        email->SetFocus();
    } else {
        password->SetFocus();
    }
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

// The Login button and Enter in the password field.
void LoginDialog::OnClick(wxCommandEvent&) {
    EMAIL = to_utf8(email->GetValue());
    PASSWORD = to_utf8(password->GetValue());
    loginRequest(EMAIL, PASSWORD);
    if (IsModal()) EndModal(wxID_OK);
}

// Without an account or a network there is no way past the sign-in, so
// closing it offers the way out; No leaves the dialog up as it was.
void LoginDialog::OnClose(wxCloseEvent& event) {
    if (event.CanVeto() && ask_ && !ask_(quit_question, "Installer Login", this)) {
        event.Veto();
        return;
    }
    if (IsModal()) {
        EndModal(sign_in_quit);
    } else {
        Destroy();
    }
}

// Escape closes the dialog as its close box does: the dialog has no Cancel
// button for the toolkit to press.
void LoginDialog::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Close();
        return;
    }
    event.Skip();
}

void LoginDialog::loginRequest(const std::string& email_text, const std::string& password_text) {
    const std::optional<bool> logged_in = sign_in_step(
        service_, email_text, password_text, [this](const char* text, const char* caption) { say(text, caption); });
    if (logged_in) cfg::LOGGED_IN = *logged_in;
}

}  // namespace ovrel::gui
