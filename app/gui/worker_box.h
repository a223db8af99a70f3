#pragma once

#include <wx/dialog.h>

#include <functional>

class wxButton;

namespace ovrel::gui {

// A worker thread's message: caption, information icon, text and OK, as the
// program's modal boxes have, but modeless, so that the main window's close
// box keeps working while it is up (a modal box would take every input of the
// window, and a run may ask again at once each time it is dismissed, as a MAC
// read on a pulled cable does).
//
// `dismissed` runs once when the installer dismisses the box (OK, its close
// box, Escape); `gone` runs first, for the window's own bookkeeping. drop()
// takes the box away without either, when the window closes.
class WorkerBox : public wxDialog {
public:
    WorkerBox(wxWindow* parent, const wxString& text, const wxString& caption, std::function<void(WorkerBox*)> gone,
              std::function<void()> dismissed);

    wxButton* ok() const { return ok_; }

    void dismiss();
    void drop();

private:
    std::function<void(WorkerBox*)> gone_;
    std::function<void()> dismissed_;
    wxButton* ok_ = nullptr;
    bool over_ = false;
};

}  // namespace ovrel::gui
