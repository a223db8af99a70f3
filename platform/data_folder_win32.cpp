/*
 * Finds the program's folder under the user's LocalAppData and creates folders and files on
 * request. program_data_folder gives an empty path on failure, which make_private_folder turns
 * into a message, so its result can be passed straight on. Both make functions report failure as
 * text and success as nullopt.
 */
#include "platform/data_folder.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <system_error>

namespace ovrel::platform {

namespace {

constexpr const wchar_t* folder_name = L"Ovrel Control Config Tool";

std::string reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

}  // namespace

std::filesystem::path program_data_folder() {
    PWSTR local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
        // The buffer is the caller's to free even after a failed call; CoTaskMemFree accepts null.
        CoTaskMemFree(local);
        return {};
    }
    std::filesystem::path folder = std::filesystem::path(local) / folder_name;
    CoTaskMemFree(local);
    return folder;
}

// LocalAppData and what is made in it inherit the user's own rights: only
// the user (and the system and administrators) may open them.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return std::string("the user's application data folder is unknown");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return folder.string() + ": " + error.message();
    if (!std::filesystem::is_directory(folder, error)) return folder.string() + ": not a folder";
    return std::nullopt;
}

std::optional<std::string> make_private_file(const std::filesystem::path& file) {
    // OPEN_ALWAYS creates a missing file and opens an existing one with its contents intact; no
    // handle is kept.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return file.string() + ": " + reason(GetLastError());
    CloseHandle(handle);
    return std::nullopt;
}

}  // namespace ovrel::platform
