/*
 * Builds and runs the modal window that asks the installer to confirm a save. The constructor
 * turns the review's changes into a three-column table, adds any warnings below it and wires the
 * buttons and keys. Whichever way the window closes, the modal result comes back to the caller as
 * a plain yes or no.
 */
#include "app/gui/review_dialog.h"

#include "app/gui/gui_support.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ovrel::gui {

ReviewFn review_dialog() {
    // The dialog lives on the stack, so it and its child controls are gone once the answer is
    // returned.
    return [](const form::Review& review, wxWindow* parent) {
        ReviewDialog dialog(parent, review);
        dialog.CentreOnParent();
        return dialog.ShowModal() == wxID_OK;
    };
}

ReviewDialog::ReviewDialog(wxWindow* parent, const form::Review& review)
    : wxDialog(parent, wxID_ANY, review_title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, "These settings will be written to the module:"), 0, wxALL, 10);

    // Three columns and as many rows as needed, filled left to right in the order of the Add
    // calls: two changes make nine cells, headings included.
    auto* table = new wxFlexGridSizer(3, 4, 16);
    for (const char* heading : {"Field", "Now", "After the save"}) {
        auto* label = new wxStaticText(this, wxID_ANY, heading);
        label->SetFont(label->GetFont().Bold());
        table->Add(label);
    }
    for (const form::Change& change : review.changes) {
        std::array<wxStaticText*, 3> row{};
        std::size_t column = 0;
        for (const std::string* text : {&change.label, &change.old_text, &change.new_text}) {
            row[column] = new wxStaticText(this, wxID_ANY, from_utf8(*text));
            table->Add(row[column++]);
        }
        // The dialog owns the labels as their parent; these pointers are valid only while it
        // exists.
        rows.push_back(row);
    }
    top->Add(table, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

    if (!review.warnings.empty()) {
        auto* heading = new wxStaticText(this, wxID_ANY, "Warnings:");
        heading->SetFont(heading->GetFont().Bold());
        top->Add(heading, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        for (const std::string& warning : review.warnings) {
            warnings.push_back(new wxStaticText(this, wxID_ANY, from_utf8(warning)));
            top->Add(warnings.back(), 0, wxLEFT | wxRIGHT | wxTOP, 10);
        }
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    cancel_button = new wxButton(this, wxID_CANCEL, "Cancel");
    write_button = new wxButton(this, wxID_OK, "Write to module");
    buttons->Add(cancel_button, 0, wxRIGHT, 10);
    buttons->Add(write_button, 0);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);

    SetAffirmativeId(wxID_OK);
    // Makes the close box count as Cancel.
    SetEscapeId(wxID_CANCEL);
    write_button->SetDefault();
    SetSizerAndFit(top);
    Bind(wxEVT_CHAR_HOOK, &ReviewDialog::OnCharHook, this);
    write_button->SetFocus();
}

void ReviewDialog::OnCharHook(wxKeyEvent& event) {
    // Enter means the default button wherever the keyboard is.
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: EndModal(wxID_OK); return;
    case WXK_ESCAPE: EndModal(wxID_CANCEL); return;
    // Without Skip, Tab and other keys would never reach the controls.
    default: event.Skip(); return;
    }
}

}  // namespace ovrel::gui
