#include "app/gui/startup_services.h"

#include "app/gui/login_dialog.h"
#include "module_link/cfg.h"

#include <wx/splash.h>

namespace ovrel::gui {

void show_splash(wxWindow* frame, const wxBitmap& logo) {
    if (!logo.IsOk()) return;
    // Closes itself after 2 s; the sign-in dialog opens meanwhile.
    new wxSplashScreen(logo, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 2000, frame, wxID_ANY);
}

void run_sign_in_loop(wxWindow* frame, const MessageFn& message, const SignInService& service) {
    // There is no way past start-up but a sign-in: a dialog closed without
    // one is simply shown again.
    while (!cfg::LOGGED_IN) {
        LoginDialog dialog(frame, -1, "", service, message);
        dialog.CentreOnParent();
        dialog.ShowModal();
    }
}

}  // namespace ovrel::gui
