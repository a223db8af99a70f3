#include "app/gui/startup_services.h"

#include "app/gui/login_dialog.h"
#include "module_link/cfg.h"
#include "platform/heap.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace ovrel::gui {

namespace {

// A picture in a thin frame, centred on the screen, that closes itself after
// a while, or at a click or a key. It paints the picture in bands a few rows
// high: the toolkit passes pictures to the X server through shared memory
// sized for the largest piece it ever sent and keeps that memory for the rest
// of the run, so the whole 800 x 800 picture in one piece would stay 2.5 MB
// resident long after the splash is gone.
class SplashFrame : public wxFrame {
public:
    SplashFrame(wxWindow* parent, const wxBitmapBundle& logo, int milliseconds)
        : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                  wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP),
          timer_(this) {
        // On a scaled screen the larger picture, each of its pixels one of
        // the screen's, in the place of the smaller one.
        const wxBitmap picture = logo.GetBitmap(logo.GetDefaultSize() * GetDPIScaleFactor());
        const double scale = static_cast<double>(picture.GetWidth()) / logo.GetDefaultSize().GetWidth();
        const wxImage image = picture.ConvertToImage();
        const int rows_per_band = static_cast<int>(band_rows * scale);
        for (int top = 0; top < image.GetHeight(); top += rows_per_band) {
            const int rows = std::min(rows_per_band, image.GetHeight() - top);
            wxBitmap band(image.GetSubImage(wxRect(0, top, image.GetWidth(), rows)));
            band.SetScaleFactor(scale);
            bands_.push_back(band);
        }
#ifdef __WXGTK__
        gtk_window_set_type_hint(GTK_WINDOW(GetHandle()), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
#endif
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetClientSize(logo.GetDefaultSize());
        CentreOnScreen();
        Bind(wxEVT_PAINT, &SplashFrame::on_paint, this);
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { Close(true); });
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent&) { Close(true); });
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Close(true); });
        timer_.StartOnce(milliseconds);
        Show();
    }

    ~SplashFrame() override {
        // The bands are many small blocks amid the heap; without this their
        // pages stay with the process once they are freed.
        bands_.clear();
        bands_.shrink_to_fit();
        platform::return_free_heap();
    }

private:
    static constexpr int band_rows = 16;

    void on_paint(wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);  // under whatever of the picture is see-through
        dc.Clear();
        int top = 0;
        for (const wxBitmap& band : bands_) {
            dc.DrawBitmap(band, 0, top);
            top += static_cast<int>(band.GetLogicalHeight());
        }
    }

    std::vector<wxBitmap> bands_;
    wxTimer timer_;
};

}  // namespace

void show_splash(wxWindow* frame, const wxBitmapBundle& logo) {
    if (!logo.IsOk()) return;
    // Closes itself after 2 s; the sign-in dialog opens meanwhile.
    new SplashFrame(frame, logo, 2000);
}

void end_before_the_window() {
    // Nothing has been written to a module yet and nothing is left to save:
    // the lines printed so far go out, and the process ends at once, without
    // taking down a toolkit that is still inside its start-up.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

void run_sign_in_loop(wxWindow* frame, const MessageFn& message, const SignInService& service, const QuestionFn& ask,
                      const std::function<void()>& quit) {
    // The only way past start-up is a sign-in; the way out is to close the
    // dialog and quit. A fresh dialog keeps the e-mail typed in the one
    // before, never the password.
    std::string email;
    while (!cfg::LOGGED_IN) {
        LoginDialog dialog(frame, -1, "", service, message, ask, email);
        dialog.CentreOnParent();
        if (dialog.ShowModal() == sign_in_quit) {
            quit();
            return;
        }
        email = to_utf8(dialog.email->GetValue());
    }
}

}  // namespace ovrel::gui
