/*
 * Builds a modeless message dialog and ends it once. The OK button and the close event both lead
 * to dismiss(), which runs the callbacks and then destroys the window, while drop() destroys it
 * silently. Both share over_, so whichever comes first turns later calls into no-ops.
 */
#include "app/gui/worker_box.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <utility>

namespace ovrel::gui {

WorkerBox::WorkerBox(wxWindow* parent, const wxString& text, const wxString& caption,
                     std::function<void(WorkerBox*)> gone, std::function<void()> dismissed)
    : wxDialog(parent, wxID_ANY, caption), gone_(std::move(gone)), dismissed_(std::move(dismissed)) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmapBundle(wxART_INFORMATION, wxART_MESSAGE_BOX)),
             0, wxALL, 10);
    row->Add(new wxStaticText(this, wxID_ANY, text), 1, wxALL | wxALIGN_CENTRE_VERTICAL, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    ok_ = new wxButton(this, wxID_OK);
    column->Add(ok_, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(column);
    ok_->SetDefault();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { dismiss(); }, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { dismiss(); });
    CentreOnParent();
}

void WorkerBox::dismiss() {
    if (over_) return;
    // Set before the callbacks, so that one which calls dismiss() or drop() again returns at once.
    over_ = true;
    if (gone_) gone_(this);
    if (dismissed_) dismissed_();
    // wxWidgets defers the deletion of a top-level window, so the handler still running on this
    // object can return.
    Destroy();
}

void WorkerBox::drop() {
    if (over_) return;
    over_ = true;
    Destroy();
}

}  // namespace ovrel::gui
