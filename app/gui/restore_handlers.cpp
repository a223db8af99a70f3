// File › Restore settings... and the offer after a firmware update: a
// snapshot of the connected module back into the form. Neither touches the
// module: Save config writes the form through its checks, the review and the
// read-back, as for any edit.

#include "app/form/restore.h"
#include "app/gui/restore_dialog.h"
#include "app/gui/settings_panel.h"
#include "app/gui/update_frame.h"
#include "common/diagnostics.h"

#include <algorithm>

namespace ovrel::gui {

void UpdateFrame::OnRestoreSettings() {
    if (!profile_allowed() || !services_.module_snapshots || !services_.choose_snapshot) return;
    const std::string serial = machine_->unit_record().serial_no;
    const ModuleSnapshots found = services_.module_snapshots(serial);
    if (!found.problem.empty()) {
        say(found.problem);
        return;
    }
    if (found.snapshots.empty()) {
        say("No snapshots of this module (" + serial + ") are kept on this computer.\n");
        return;
    }
    const std::vector<form::RestoreRow> rows =
        form::restore_rows(found.snapshots, machine_->net_record(), machine_->mon_record());
    const std::optional<std::int64_t> id = services_.choose_snapshot(rows, serial, this);
    if (!id) return;
    const auto chosen = std::find_if(found.snapshots.begin(), found.snapshots.end(),
                                     [&](const store::StoredSnapshot& stored) { return stored.id == *id; });
    // The dialog was a modal loop: the run may have ended meanwhile.
    if (chosen == found.snapshots.end() || !profile_allowed()) return;
    fill_from_snapshot(chosen->snapshot);
}

void UpdateFrame::offer_restore(const Snapshot& before, const std::vector<std::string>& changed) {
    if (closing() || !services_.question) return;
    if (!services_.question(from_utf8(form::update_changed_message(changed)), caption_ksv, this)) return;
    // Never into the form of another module read since (a serial number of
    // another length is not kept in the unit, so an empty one tells
    // nothing), and never while the module is being written.
    const std::string serial_now = machine_->unit_record().serial_no;
    if (closing() || write_must_end_first() || (!serial_now.empty() && serial_now != before.serial)) return;
    fill_from_snapshot(before);
}

void UpdateFrame::fill_from_snapshot(const Snapshot& earlier) {
    const form::RestoredForm restored = form::restored_form(earlier, panel_->formValues());
    panel_->showValues(restored.form);
    panel_->markRestored(restored.changed);
    diag("Settings restored from a snapshot into the form: " + std::to_string(restored.changed.size()) + " changed");
}

}  // namespace ovrel::gui
