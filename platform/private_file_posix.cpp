/*
 * Writes files through raw descriptors, so that mode, exclusive creation and link handling are
 * settled in the open call itself. replace_file and create_new_file both go through write_new and
 * read its open_error after a failure: EEXIST means the name was taken, another non-zero value
 * that nothing was made, and zero that an incomplete file of their own is left to unlink.
 * write_private_file instead rewrites the named file in place. The two checks at the end only look
 * at the owner and mode bits that stat reports.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace ovrel::platform {

namespace {

mode_t mode_of(FileAccess access) { return access == FileAccess::owner_only ? 0600 : 0644; }

// write may take fewer bytes than asked, so the loop resumes at `done`: if 4 of 10 bytes are
// taken, the next call starts at offset 4 with 6 left. Empty content succeeds without a call.
bool write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Opens a new file exclusively and writes `content` into it; the descriptor
// is closed in every case. False when any step failed.
bool write_new(const std::filesystem::path& file, std::string_view content, FileAccess access, int& open_error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_of(access));
    if (fd < 0) {
        open_error = errno;
        return false;
    }
    open_error = 0;
    // The flush precedes the return, so replace_file renames only content that fsync has accepted.
    bool written = write_all(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    return written;
}

}  // namespace

bool write_private_file(const std::filesystem::path& file, const std::string& content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // An existing file keeps its mode through open: narrow it before the
    // secret goes in, then drop what it held.
    bool written = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0 && write_all(fd, content);
    if (::close(fd) != 0) written = false;
    return written;
}

bool replace_file(const std::filesystem::path& file, std::string_view content, FileAccess access) {
    // A bare name such as "a.txt" has no parent path. The new file must share the target's folder
    // because rename cannot cross file systems.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::filesystem::path fresh = folder / ("." + file.filename().string() + ".new-" +
                                                      std::to_string(::getpid()) + "-" + std::to_string(random()));
        int open_error = 0;
        if (!write_new(fresh, content, access, open_error)) {
            if (open_error == EEXIST) continue;  // someone holds that name: draw another
            // Zero means the open succeeded, so the file removed here is the one this call made.
            if (open_error == 0) ::unlink(fresh.c_str());
            return false;
        }
        if (::rename(fresh.c_str(), file.c_str()) != 0) {
            ::unlink(fresh.c_str());
            return false;
        }
        return true;
    }
    return false;
}

CreateOutcome create_new_file(const std::filesystem::path& file, std::string_view content, FileAccess access) {
    int open_error = 0;
    if (write_new(file, content, access, open_error)) return CreateOutcome::created;
    if (open_error == EEXIST) return CreateOutcome::exists;
    if (open_error == 0) ::unlink(file.c_str());
    return CreateOutcome::failed;
}

std::optional<std::string> unsafe_folder_reason(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return folder.string() + " cannot be read";
    if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return folder.string() + " belongs to another user";
    // Mode 0775 leaves 0020 after the mask and is refused, 0755 leaves 0 and passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to " + folder.string();
    return std::nullopt;
}

std::optional<std::string> others_may_read(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;  // reading it will say what is wrong
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
    return file.string() + " may be read by other users";
}

}  // namespace ovrel::platform
