#include "platform/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrel::platform {

namespace {

constexpr const char* folder_name = "ovrel-config-tool";

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// HOME, or the account's home when HOME is not set.
std::string home_folder() {
    const std::string_view home = environment("HOME");
    if (!home.empty()) return std::string(home);
    // The reentrant lookup: the static record of getpwuid is shared by every thread.
    passwd entry{};
    passwd* account = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &account) != 0 || account == nullptr ||
        account->pw_dir == nullptr) {
        return {};
    }
    return account->pw_dir;
}

std::string reason(int error) { return std::generic_category().message(error); }

}  // namespace

std::filesystem::path program_folder_for(std::string_view xdg_data_home, std::string_view home) {
    const std::filesystem::path data_home(xdg_data_home);
    if (data_home.is_absolute()) return data_home / folder_name;
    const std::filesystem::path home_path(home);
    if (home_path.is_absolute()) return home_path / ".local" / "share" / folder_name;
    return {};
}

std::filesystem::path program_data_folder() { return program_folder_for(environment("XDG_DATA_HOME"), home_folder()); }

std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return "no folder is known for the program (HOME is not set)";
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        // Only the user's own: the folders hold what the program keeps.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return made.string() + ": " + reason(errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return folder.string() + ": " + reason(errno);
    if (!S_ISDIR(info.st_mode)) return folder.string() + ": " + reason(ENOTDIR);
    return std::nullopt;
}

std::optional<std::string> make_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return file.string() + ": " + reason(errno);
    // The umask may only narrow the mode of a new file, and an existing one
    // keeps whatever it had: set it, so that nobody else may read it.
    std::optional<std::string> failure;
    if (::fchmod(fd, 0600) != 0) failure = file.string() + ": " + reason(errno);
    ::close(fd);
    return failure;
}

}  // namespace ovrel::platform
