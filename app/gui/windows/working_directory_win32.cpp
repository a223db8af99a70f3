/*
 * Probes the current directory by creating a file in it and, when that fails, moves the process to
 * a folder under the user's local application data. The steps depend on their order: find the base
 * folder, make the subfolder, enter it. The first one to fail is reported through diag and leaves
 * the working directory as it was.
 */
#include "app/gui/windows/working_directory.h"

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

// Whether a file can be made here: the only sure test, since access rights,
// UAC and read-only media all have their say.
bool can_write_here() {
    // CREATE_NEW never opens or overwrites an existing file, and FILE_FLAG_DELETE_ON_CLOSE makes
    // CloseHandle remove the probe again.
    const HANDLE file = CreateFileW(L"ovrel-write-test.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

}  // namespace

bool ensure_writable_working_directory() {
    if (can_write_here()) {
        return true;
    }
    PWSTR local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
        // The buffer is to be freed even after a failed call; CoTaskMemFree accepts null.
        CoTaskMemFree(local);
        diag("The working directory cannot be written and the user's application data folder is unknown");
        return false;
    }
    std::wstring folder = std::wstring(local) + L"\\" + folder_name;
    CoTaskMemFree(local);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        diag("The working directory cannot be written and the user's folder for the program cannot be made");
        return false;
    }
    if (!SetCurrentDirectoryW(folder.c_str())) {
        diag("The working directory cannot be written and the user's folder for the program cannot be entered");
        return false;
    }
    diag("The working directory cannot be written; using the user's folder for the program");
    return true;
}

}  // namespace ovrel::gui
