/*
 * Runs the toolkit's modal save and open dialogs for settings profiles and gives back the chosen
 * path as UTF-8, or nothing when the dialog ends with anything but OK; the profile itself is
 * neither read nor written here.
 */
#include "app/gui/profile_dialogs.h"

#include "app/gui/gui_support.h"

#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>

namespace ovrel::gui {

namespace {

constexpr const char* profile_wildcard = "Settings profiles (*.json)|*.json|All files|*";

// The password box inside the save dialog, so that the choice is made where
// the file is named and cannot be forgotten between two dialogs.
class PasswordBoxHook : public wxFileDialogCustomizeHook {
public:
    void AddCustomControls(wxFileDialogCustomize& customizer) override {
        box_ = customizer.AddCheckBox(include_password_label);
        box_->SetValue(false);
    }
    // The toolkit calls this when the dialog is accepted, while the box still exists. The tick is
    // copied because the control must not be touched once ShowModal() has returned.
    void TransferDataFromCustomControls() override { ticked_ = box_ && box_->GetValue(); }
    bool ticked() const { return ticked_; }

private:
    wxFileDialogCheckBox* box_ = nullptr;
    bool ticked_ = false;
};

}  // namespace

std::optional<ProfileExportChoice> ask_profile_export(wxWindow* parent) {
    wxFileDialog dialog(parent, "Export settings", wxEmptyString, profile_default_name, profile_wildcard,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    PasswordBoxHook hook;
    // The dialog keeps a pointer to the hook, so the hook must live until ShowModal() returns. If
    // the box was never added, ticked() stays false and the password is left out.
    dialog.SetCustomizeHook(hook);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return ProfileExportChoice{to_utf8(dialog.GetPath()), hook.ticked()};
}

std::optional<std::string> ask_profile_import(wxWindow* parent) {
    wxFileDialog dialog(parent, "Import settings", wxEmptyString, wxEmptyString, profile_wildcard,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return to_utf8(dialog.GetPath());
}

}  // namespace ovrel::gui
