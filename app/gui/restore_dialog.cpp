/*
 * Reads a module's snapshots from the local store and, separately, lets the installer pick one of
 * the rows made from them. The dialog only gives back a snapshot id; filling the form is left to
 * the caller. The table and the list of ids are built in one loop and stay in step, so a selected
 * row's index finds its id. The button, a double click and the final result all go by that one
 * lookup.
 */
#include "app/gui/restore_dialog.h"

#include "app/gui/accessible_names.h"
#include "app/gui/gui_support.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ovrel::gui {

SnapshotListFn stored_snapshots() {
    return [](const std::string& serial) {
        // Opened anew for each call and released on return, so each listing reads the store as it
        // then is.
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
    // The serial number is the module's own text: an "&" in it is no mnemonic.
    auto* intro =
        new wxStaticText(this, wxID_ANY,
                         wxControl::EscapeMnemonics(from_utf8("Snapshots of module " + serial +
                                                              ", newest first. The one you choose fills the form;\n"
                                                              "Save config then writes it to the module.")));
    intro->SetName("restoreIntro");
    top->Add(intro, 0, wxALL, 10);

    list = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(620, 240),
                                  wxDV_SINGLE | wxDV_ROW_LINES | wxDV_HORIZ_RULES);
    list->SetName("snapshotList");
    const char* const headings[] = {"Taken (UTC)", "Why", "Firmware", "Settings that differ"};
    const int widths[] = {190, 120, 140, 150};
    // Headings, widths and the cells of a row share one order. A new column needs an entry in all
    // three and a higher count here, since a row must carry one value for each column.
    for (int column = 0; column < 4; ++column) {
        list->AppendTextColumn(headings[column], wxDATAVIEW_CELL_INERT, widths[column]);
    }
    for (const form::RestoreRow& row : rows) {
        const wxString differing = row.differing == 0 ? wxString("none") : wxString::Format("%zu", row.differing);
        wxVector<wxVariant> cells;
        for (const wxString& cell : {from_utf8(row.taken_at), from_utf8(row.why), from_utf8(row.firmware), differing}) {
            cells.push_back(wxVariant(cell));
        }
        list->AppendItem(cells);
        // One id for each appended row, in the same order: a row skipped in only one of the two
        // would make chosen() return another snapshot's id.
        ids_.push_back(row.id);
    }
    top->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    set_accessible_name(list, "Snapshots, newest first");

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
    // Also makes the fitted size the smallest one; when the dialog is enlarged, the list takes the
    // extra height.
    SetSizerAndFit(top);

    list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { OnSelection(); });
    list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        // A double click or Enter on a row does not pass through the button, so the choice is
        // checked here as well.
        if (chosen()) EndModal(wxID_OK);
    });
    if (!ids_.empty()) list->SelectRow(0);
    // Selecting a row from code need not send the selection event, so the button is set by hand.
    // With no rows it ends up disabled.
    OnSelection();
    list->SetFocus();
}

std::optional<std::int64_t> RestoreDialog::chosen() const {
    const int row = list->GetSelectedRow();
    // The toolkit gives -1 when no row is selected. With three rows, 0 to 2 give an id, while -1
    // and 3 give nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return std::nullopt;
    return ids_[static_cast<std::size_t>(row)];
}

void RestoreDialog::OnSelection() { fill_button->Enable(chosen().has_value()); }

}  // namespace ovrel::gui
