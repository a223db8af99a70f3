#pragma once

#include <filesystem>
#include <string>

namespace ovrel::platform {

// Writes `content` to `file`, replacing what it held, as a file that only its
// owner may read or write: on POSIX it is made with mode 0600 (an existing
// file is set to it before anything is written, and a symbolic link is not
// followed); on Windows the folder's rights apply, which for the user's own
// folders are the user's. False when the file could not be written whole.
bool write_private_file(const std::filesystem::path& file, const std::string& content);

}  // namespace ovrel::platform
