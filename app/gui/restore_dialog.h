#pragma once

// File › Restore settings...: the connected module's snapshots to choose
// from, and the question after a firmware update changed its settings.

#include "app/form/restore.h"
#include "app/store/snapshots.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxDataViewListCtrl;

namespace ovrel::gui {

inline const char* const restore_title = "Restore settings";

// The snapshots this computer keeps of one module, newest first, or why the
// store could not give them.
struct ModuleSnapshots {
    std::vector<store::StoredSnapshot> snapshots;
    std::string problem;  // for the installer; empty when the store was read
};
using SnapshotListFn = std::function<ModuleSnapshots(const std::string& serial)>;
// The real thing: the program's local store, read on the caller's thread (a
// few milliseconds).
SnapshotListFn stored_snapshots();

// The installer's choice among the rows: the snapshot's id, or nothing when
// cancelled. The window takes one of these so that tests can answer it.
using ChooseSnapshotFn = std::function<std::optional<std::int64_t>(const std::vector<form::RestoreRow>& rows,
                                                                   const std::string& serial, wxWindow* parent)>;
// The real thing: a modal RestoreDialog.
ChooseSnapshotFn restore_dialog();

// The list of a module's snapshots, one row each with its time, why it was
// taken, the module's firmware then and how many settings differ from what
// the module holds now. A data view list, which the toolkit gives screen
// readers row by row and cell by cell on every platform. "Fill the form" (also Enter, or a double click on a
// row) ends it with wxID_OK and the row chosen; "Cancel", Escape and the
// close box with wxID_CANCEL. The newest row is chosen to begin with. GUI
// thread only.
class RestoreDialog : public wxDialog {
public:
    RestoreDialog(wxWindow* parent, const std::vector<form::RestoreRow>& rows, const std::string& serial);

    // The id of the chosen row's snapshot; nothing while no row is chosen.
    std::optional<std::int64_t> chosen() const;

    wxDataViewListCtrl* list = nullptr;
    wxButton* fill_button = nullptr;
    wxButton* cancel_button = nullptr;

private:
    void OnSelection();

    std::vector<std::int64_t> ids_;
};

}  // namespace ovrel::gui
