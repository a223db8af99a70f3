#include "app/gui/review_dialog.h"

#include "app/gui/gui_support.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ovrel::gui {

ReviewFn review_dialog() {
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

    changes = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(520, 220),
                             wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    changes->AppendColumn("Field", wxLIST_FORMAT_LEFT, 170);
    changes->AppendColumn("Now", wxLIST_FORMAT_LEFT, 170);
    changes->AppendColumn("After the save", wxLIST_FORMAT_LEFT, 170);
    for (const form::Change& change : review.changes) {
        const long row = changes->InsertItem(changes->GetItemCount(), from_utf8(change.label));
        changes->SetItem(row, 1, from_utf8(change.old_text));
        changes->SetItem(row, 2, from_utf8(change.new_text));
    }
    top->Add(changes, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

    if (!review.warnings.empty()) {
        top->Add(new wxStaticText(this, wxID_ANY, "Warnings:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
        for (const std::string& warning : review.warnings) {
            top->Add(new wxStaticText(this, wxID_ANY, from_utf8(warning)), 0, wxLEFT | wxRIGHT | wxTOP, 10);
        }
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    cancel_button = new wxButton(this, wxID_CANCEL, "Cancel");
    write_button = new wxButton(this, wxID_OK, "Write to module");
    buttons->Add(cancel_button, 0, wxRIGHT, 10);
    buttons->Add(write_button, 0);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);

    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    write_button->SetDefault();
    SetSizerAndFit(top);
    Bind(wxEVT_CHAR_HOOK, &ReviewDialog::OnCharHook, this);
    write_button->SetFocus();
}

void ReviewDialog::OnCharHook(wxKeyEvent& event) {
    // The list takes Enter for itself; here Enter always means the default.
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: EndModal(wxID_OK); return;
    case WXK_ESCAPE: EndModal(wxID_CANCEL); return;
    default: event.Skip(); return;
    }
}

}  // namespace ovrel::gui
