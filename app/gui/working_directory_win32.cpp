/*
 * Finds, makes and enters the program's data folder, stopping at the first step that fails. Each
 * failure goes through refuse(), which reports it, shows a message box and hands back the false
 * that the caller returns.
 */
#include "app/gui/working_directory.h"

#include "common/diagnostics.h"
#include "platform/data_folder.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ovrel::gui {

namespace {

// A GUI program has no console to say it on.
bool refuse(const char* text) {
    diag(text);
    MessageBoxA(nullptr, text, "Ovrel Control Config Tool", MB_OK | MB_ICONERROR);
    return false;
}

}  // namespace

bool enter_program_folder() {
    const std::filesystem::path folder = platform::program_data_folder();
    if (folder.empty()) return refuse("The user's application data folder is unknown");
    // A value from make_private_folder means failure.
    if (platform::make_private_folder(folder)) return refuse("The user's folder for the program cannot be made");
    if (!SetCurrentDirectoryW(folder.c_str())) return refuse("The user's folder for the program cannot be entered");
    return true;
}

}  // namespace ovrel::gui
