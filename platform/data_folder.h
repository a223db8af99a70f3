#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovrel::platform {

// The user's own folder for what the program keeps (its pictures, its local
// store), the same for the window and ovrel-cli:
//   Linux    $XDG_DATA_HOME/ovrel-config-tool, by default
//            ~/.local/share/ovrel-config-tool
//   Windows  %LOCALAPPDATA%\Ovrel Control Config Tool
// Empty when the system gives no such folder (no HOME, no LocalAppData).
std::filesystem::path program_data_folder();

#ifndef _WIN32
// The Linux folder for the given values of XDG_DATA_HOME and HOME (either may
// be empty). A relative XDG_DATA_HOME is ignored, as the base directory rules
// say. Empty when neither gives an absolute folder.
std::filesystem::path program_folder_for(std::string_view xdg_data_home, std::string_view home);
#endif

// Makes `folder` and every missing folder above it, only for this user (POSIX
// mode 0700; an existing folder keeps its mode; on Windows the user's own
// folders are private by their default rights). The reason, for a person,
// when it cannot; nothing when the folder is there.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

// Makes `file` empty when it does not exist yet, readable and writable by
// its owner only (POSIX mode 0600 whatever the umask; an existing file is
// narrowed to it, and a symbolic link is not followed). A database opened on
// it afterwards starts from those rights, and its side files take them over.
// The reason, for a person, when it cannot; nothing when done.
std::optional<std::string> make_private_file(const std::filesystem::path& file);

}  // namespace ovrel::platform
