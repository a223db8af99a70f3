/*
 * Gives the buttons their colours and keeps typed text within a field's limit. Button colours pass
 * through colour_button, which yields to a high-contrast theme. LimitedTextCtrl compares each edit
 * with accepted_, the last text it let stand, and puts that back when typing goes too far.
 */
#include "app/gui/gui_support.h"

#include "app/gui/high_contrast.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/msgdlg.h>

#include <algorithm>

namespace ovrel::gui {

MessageFn message_box() {
    return [](const wxString& text, const wxString& caption, long style, wxWindow* parent) {
        wxMessageBox(text, caption, style, parent);
    };
}

LimitedTextCtrl::LimitedTextCtrl(wxWindow* parent, unsigned long limit, long style)
    : wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style), limit_(limit) {
    Bind(wxEVT_TEXT, &LimitedTextCtrl::OnText, this);
}

void LimitedTextCtrl::DoSetValue(const wxString& value, int flags) {
    // Set before the base call, whose text event may run OnText at once: a long text from the
    // program then does not count as growth and stays.
    accepted_ = value;
    wxTextCtrl::DoSetValue(value, flags);
    accepted_ = GetValue();
}

void LimitedTextCtrl::OnText(wxCommandEvent& event) {
    const wxString now = GetValue();
    // With a limit of 5, an 8-character text from the program may shrink to 7, as 7 is not above
    // 8, but not grow to 9.
    if (now.length() > limit_ && now.length() > accepted_.length()) {
        // Input that would take the text past the limit does not happen.
        const long grown = static_cast<long>(now.length() - accepted_.length());
        const long point = GetInsertionPoint();
        ChangeValue(accepted_);
        // Pasting 3 characters at position 2 leaves the caret at 5, and 5 - 3 puts it back at 2.
        SetInsertionPoint(std::max(0L, point - grown));
        return;
    }
    accepted_ = now;
    event.Skip();
}

namespace {

// A high-contrast theme has its own colours for buttons, enabled and not,
// which an installer who needs them must get.
void colour_button(wxButton* button, const wxColour& background, const wxColour& text) {
    const bool themed = high_contrast_theme();
    // wxNullColour drops a colour set earlier and brings back the control's default.
    button->SetBackgroundColour(themed ? wxNullColour : background);
    button->SetOwnForegroundColour(themed ? wxNullColour : text);
}

}  // namespace

void style_button(wxButton* button, const wxFont* font) {
    colour_button(button, ovrel_blue(), to_colour(button_text));
    if (font) button->SetFont(*font);
}

WorkflowButton::WorkflowButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size,
                               const wxFont* font)
    : wxButton(parent, id, label, wxDefaultPosition, size, wxBORDER_NONE) {
    style_button(this, font);
}

void WorkflowButton::DoEnable(bool enable) {
    wxButton::DoEnable(enable);
    show_as(enable);
}

void WorkflowButton::show_as(bool enabled) {
    colour_button(this, enabled ? ovrel_blue() : disabled_background(),
                  enabled ? to_colour(button_text) : disabled_text());
    Refresh();
}

}  // namespace ovrel::gui
