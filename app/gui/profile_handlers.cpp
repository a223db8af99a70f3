// File › Export settings... and Import settings...: the form's settings to a
// profile file and back. Neither touches the module: an imported profile
// only fills the form, and Save config writes it through its usual checks.

#include "app/form/profile.h"
#include "app/form/settings_file.h"
#include "app/gui/settings_panel.h"
#include "app/gui/update_frame.h"
#include "common/diagnostics.h"
#include "platform/private_file.h"

#include <filesystem>

namespace ovrel::gui {

namespace {

std::filesystem::path path_of(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

}  // namespace

bool UpdateFrame::profile_allowed() const { return worker_boxes_.empty() && !closing() && machine_->isIdle(); }

void UpdateFrame::OnExportSettings() {
    if (!profile_allowed() || !services_.choose_profile_export) return;
    const std::optional<ProfileExportChoice> choice = services_.choose_profile_export(this);
    if (!choice) return;
    const std::string text = form::profile_json(panel_->formValues(), choice->with_password);
    // With the password in it, the file is for its owner alone.
    const auto access = choice->with_password ? platform::FileAccess::owner_only : platform::FileAccess::everyone_reads;
    if (!platform::replace_file(path_of(choice->path), text, access)) {
        say("Could not export the settings.\nChoose another folder and try again.\n");
        return;
    }
    diag(choice->with_password ? "Settings exported, with the receiver password" : "Settings exported");
}

void UpdateFrame::OnImportSettings() {
    if (!profile_allowed() || !services_.choose_profile_import) return;
    const std::optional<std::string> path = services_.choose_profile_import(this);
    if (!path) return;
    const form::FormValues current = panel_->formValues();
    std::string text;
    form::ProfileResult result;
    if (form::read_settings_text(path_of(*path), text) == form::SettingsFileProblem::unreadable) {
        result.reason = "The file cannot be read.";
    } else {
        result = form::read_profile(text, current);
    }
    if (!result.form) {
        say("Could not import the settings.\n" + result.reason + "\n");
        return;
    }
    panel_->showValues(*result.form);
    panel_->markChanged(result.changed);
    diag("Settings imported: " + std::to_string(result.changed.size()) + " changed");
}

}  // namespace ovrel::gui
