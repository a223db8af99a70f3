#include "app/gui/restore_dialog.h"

#include "app/gui/gui_support.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ovrel::gui {

SnapshotListFn stored_snapshots() {
    return [](const std::string& serial) {
        store::LocalStore local(store::LocalStore::default_folder());
        ModuleSnapshots found;
        found.snapshots = store::list_snapshots(local, serial);
        // The store says what went wrong once; a damaged file kept aside is
        // news the window's store messages already carry.
        if (!local.usable()) found.problem = local.take_message();
        return found;
    };
}

ChooseSnapshotFn restore_dialog() {
    return [](const std::vector<form::RestoreRow>& rows, const std::string& serial,
              wxWindow* parent) -> std::optional<std::int64_t> {
        RestoreDialog dialog(parent, rows, serial);
        dialog.CentreOnParent();
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return dialog.chosen();
    };
}

RestoreDialog::RestoreDialog(wxWindow* parent, const std::vector<form::RestoreRow>& rows, const std::string& serial)
    : wxDialog(parent, wxID_ANY, restore_title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    SetName("restoreDialog");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* intro = new wxStaticText(this, wxID_ANY,
                                   from_utf8("Snapshots of module " + serial +
                                             ", newest first. The one you choose fills the form;\n"
                                             "Save config then writes it to the module."));
    intro->SetName("restoreIntro");
    top->Add(intro, 0, wxALL, 10);

    list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(620, 240), wxLC_REPORT | wxLC_SINGLE_SEL);
    list->SetName("snapshotList");
    const char* const headings[] = {"Taken (UTC)", "Why", "Firmware", "Settings that differ"};
    const int widths[] = {190, 120, 140, 150};
    for (int column = 0; column < 4; ++column) list->AppendColumn(headings[column], wxLIST_FORMAT_LEFT, widths[column]);
    for (const form::RestoreRow& row : rows) {
        const long item = list->InsertItem(list->GetItemCount(), from_utf8(row.taken_at));
        list->SetItem(item, 1, from_utf8(row.why));
        list->SetItem(item, 2, from_utf8(row.firmware));
        list->SetItem(item, 3, row.differing == 0 ? wxString("none") : wxString::Format("%zu", row.differing));
        ids_.push_back(row.id);
    }
    top->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    cancel_button = new wxButton(this, wxID_CANCEL, "Cancel");
    cancel_button->SetName("restoreCancel");
    fill_button = new wxButton(this, wxID_OK, "&Fill the form");
    fill_button->SetName("restoreFill");
    buttons->Add(cancel_button, 0, wxRIGHT, 10);
    buttons->Add(fill_button, 0);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);

    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    fill_button->SetDefault();
    SetSizerAndFit(top);

    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnSelection(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { OnSelection(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        if (chosen()) EndModal(wxID_OK);
    });
    if (!ids_.empty()) {
        list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    OnSelection();
    list->SetFocus();
}

std::optional<std::int64_t> RestoreDialog::chosen() const {
    const long item = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0 || static_cast<std::size_t>(item) >= ids_.size()) return std::nullopt;
    return ids_[static_cast<std::size_t>(item)];
}

void RestoreDialog::OnSelection() { fill_button->Enable(chosen().has_value()); }

}  // namespace ovrel::gui
