#pragma once

// The file dialogs of File › Export settings... and Import settings...

#include <optional>
#include <string>

class wxWindow;

namespace ovrel::gui {

inline constexpr const char* profile_default_name = "ovrel-settings.json";
inline constexpr const char* include_password_label = "Include the receiver password";

// Where Export settings... writes, and whether the receiver password goes in.
struct ProfileExportChoice {
    std::string path;  // UTF-8
    bool with_password = false;
};

// The toolkit's save dialog, with the box "Include the receiver password"
// (unticked) in it; nothing when the installer cancels.
std::optional<ProfileExportChoice> ask_profile_export(wxWindow* parent);
// The toolkit's open dialog; nothing when the installer cancels.
std::optional<std::string> ask_profile_import(wxWindow* parent);

}  // namespace ovrel::gui
