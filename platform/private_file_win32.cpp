/*
 * Does the same work through Win32 handles, with no use of the FileAccess argument: new files get
 * default security. write_new reports two facts to its callers: `exists` makes replace_file draw
 * another name and create_new_file answer that the name is taken, while `made` says that a failed
 * write left a file to delete. write_private_file goes through a stream and overwrites in place.
 */
#include "platform/private_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace ovrel::platform {

namespace {

bool write_all(HANDLE handle, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        // WriteFile takes a 32-bit length, so larger content goes in pieces of at most 1 MiB: 2.5
        // MiB becomes 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(handle, content.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

// Makes a new file exclusively (CREATE_NEW: an existing name, a link
// included, fails) and writes `content`; false when any step failed, with
// `exists` telling the name was taken.
bool write_new(const std::filesystem::path& file, std::string_view content, bool& exists, bool& made) {
    // Share mode 0 keeps others from opening the file while it is written. It also means the
    // handle must be closed before a caller can rename or delete the file.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    made = handle != INVALID_HANDLE_VALUE;
    if (!made) {
        // Read at once, before another API call can overwrite the thread's last error.
        const DWORD error = GetLastError();
        exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return false;
    }
    exists = false;
    bool written = write_all(handle, content) && FlushFileBuffers(handle);
    if (!CloseHandle(handle)) written = false;
    return written;
}

}  // namespace

bool write_private_file(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // Tested only after close, which flushes the buffer and sets the fail state if that last write
    // does not succeed.
    return static_cast<bool>(out);
}

bool replace_file(const std::filesystem::path& file, std::string_view content, FileAccess) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::filesystem::path fresh =
            folder / ("." + file.filename().string() + ".new-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(random()));
        bool exists = false;
        bool made = false;
        if (!write_new(fresh, content, exists, made)) {
            if (exists) continue;
            if (made) DeleteFileW(fresh.c_str());
            return false;
        }
        // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever the target already
        // exists.
        if (!MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            DeleteFileW(fresh.c_str());
            return false;
        }
        return true;
    }
    return false;
}

CreateOutcome create_new_file(const std::filesystem::path& file, std::string_view content, FileAccess) {
    bool exists = false;
    bool made = false;
    if (write_new(file, content, exists, made)) return CreateOutcome::created;
    if (exists) return CreateOutcome::exists;
    if (made) DeleteFileW(file.c_str());
    return CreateOutcome::failed;
}

std::optional<std::string> unsafe_folder_reason(const std::filesystem::path&) { return std::nullopt; }

std::optional<std::string> others_may_read(const std::filesystem::path&) { return std::nullopt; }

}  // namespace ovrel::platform
