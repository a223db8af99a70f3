#pragma once

#include "app/form/review.h"

#include <wx/dialog.h>

#include <array>
#include <functional>
#include <vector>

class wxButton;
class wxKeyEvent;
class wxStaticText;

namespace ovrel::gui {

// Shows the installer what a save is about to write; true when it may be
// written. The window takes one of these so that tests can answer it.
using ReviewFn = std::function<bool(const form::Review& review, wxWindow* parent)>;

// The real thing: a modal ReviewDialog.
ReviewFn review_dialog();

inline const char* const review_title = "Review changes";

// The modal dialog between the form's checks and the first byte of a save:
// each field that changes (its label, its value as read, its value to be
// written; the receiver password only as changed) and beneath it the checks'
// warnings. "Write to module" (also Enter) ends it with wxID_OK; "Cancel",
// Escape and the close box with wxID_CANCEL. GUI thread only.
class ReviewDialog : public wxDialog {
public:
    ReviewDialog(wxWindow* parent, const form::Review& review);

    // One row per change: the field, its value now, its value after the save.
    // Labels, not a list control, so that a screen reader reads each value.
    std::vector<std::array<wxStaticText*, 3>> rows;
    std::vector<wxStaticText*> warnings;
    wxButton* write_button = nullptr;
    wxButton* cancel_button = nullptr;

private:
    void OnCharHook(wxKeyEvent& event);
};

}  // namespace ovrel::gui
