#pragma once

#include <filesystem>
#include <string_view>

#include "platform/data_folder.h"

namespace ovrel::gui {

// The window keeps its pictures in its working directory ("Logo.png",
// "icon.gif" while it starts), and writes and deletes them there by those
// names. Started in a folder of the installer's (the desktop, the folder of
// the installer's own pictures or of a package kept with ovrel-cli), it would
// overwrite or delete the installer's files; so it always works in a folder
// of its own, whatever folder it was started in:
//   Linux    $XDG_DATA_HOME/ovrel-config-tool, by default
//            ~/.local/share/ovrel-config-tool; missing folders are made 0700
//   Windows  %LOCALAPPDATA%\Ovrel Control Config Tool
// Makes the folder when missing and enters it. False, after a diagnostic line
// and a word on standard error, when it cannot: the program then stops rather
// than write into the folder it was started in.
bool enter_program_folder();

#ifndef _WIN32
// The folder itself is found by the platform layer, so that ovrel-cli finds
// the same one for the local store.
using platform::program_folder_for;

// Makes `folder` and every missing folder above it with mode 0700 (an existing
// one keeps its mode) and enters it. False when it cannot.
bool enter_folder(const std::filesystem::path& folder);
#endif

}  // namespace ovrel::gui
