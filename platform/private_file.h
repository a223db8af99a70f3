#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovrel::platform {

// Writes `content` to `file`, replacing what it held, as a file that only its
// owner may read or write: on POSIX it is made with mode 0600 (an existing
// file is set to it before anything is written, and a symbolic link is not
// followed); on Windows the folder's rights apply, which for the user's own
// folders are the user's. False when the file could not be written whole.
bool write_private_file(const std::filesystem::path& file, const std::string& content);

// Who may read a file the program makes. POSIX modes 0600 and 0644 (less
// the umask); on Windows the folder's rights apply.
enum class FileAccess { owner_only, everyone_reads };

// Puts `content` in place under the name `file` without ever opening what is
// there now: it is written whole to a new file beside it (a fresh name, made
// exclusively) and renamed over the name. A symbolic link of that name is
// replaced, never followed; a FIFO or a device of that name is never opened,
// so nothing blocks; a reader sees the old content or the new, never a part.
// False, with nothing left behind, when the folder cannot take the file or
// the name is a folder.
bool replace_file(const std::filesystem::path& file, std::string_view content, FileAccess access);

enum class CreateOutcome { created, exists, failed };

// Makes `file` with `content` only when nothing of that name exists (a
// dangling symbolic link counts as something): never writes into a file that
// someone else made. A file that could not be written whole is removed again.
CreateOutcome create_new_file(const std::filesystem::path& file, std::string_view content, FileAccess access);

// Why `folder` is no place for secrets, for a person; nothing when it is one.
// On POSIX it must be a folder that belongs to this user (or to root) and
// that nobody else may write to: another user who may write there can take
// a name first or swap a file. Nothing is checked on Windows, where the
// user's folders are the user's.
std::optional<std::string> unsafe_folder_reason(const std::filesystem::path& folder);

// Why a file that holds a secret may not be trusted to keep it, for a
// person; nothing when only its owner may read it. On POSIX any right of the
// group or of others counts, as ssh has it for a private key. Nothing is
// checked on Windows.
std::optional<std::string> others_may_read(const std::filesystem::path& file);

}  // namespace ovrel::platform
