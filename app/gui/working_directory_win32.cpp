#include "app/gui/working_directory.h"

#include "common/diagnostics.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <string>

namespace ovrel::gui {

namespace {

constexpr const wchar_t* folder_name = L"Ovrel Control Config Tool";

// A GUI program has no console to say it on.
bool refuse(const char* text) {
    diag(text);
    MessageBoxA(nullptr, text, "Ovrel Control Config Tool", MB_OK | MB_ICONERROR);
    return false;
}

}  // namespace

bool enter_program_folder() {
    PWSTR local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
        CoTaskMemFree(local);
        return refuse("The user's application data folder is unknown");
    }
    std::wstring folder = std::wstring(local) + L"\\" + folder_name;
    CoTaskMemFree(local);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return refuse("The user's folder for the program cannot be made");
    }
    if (!SetCurrentDirectoryW(folder.c_str())) {
        return refuse("The user's folder for the program cannot be entered");
    }
    return true;
}

}  // namespace ovrel::gui
