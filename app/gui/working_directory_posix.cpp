#include "app/gui/working_directory.h"

#include "common/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrel::gui {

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

}  // namespace

std::filesystem::path program_folder_for(std::string_view xdg_data_home, std::string_view home) {
    const std::filesystem::path data_home(xdg_data_home);
    if (data_home.is_absolute()) return data_home / folder_name;
    const std::filesystem::path home_path(home);
    if (home_path.is_absolute()) return home_path / ".local" / "share" / folder_name;
    return {};
}

bool enter_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        // Only the user's own: the folders hold what the program writes.
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return chdir(folder.c_str()) == 0;
}

bool enter_program_folder() {
    const std::filesystem::path folder = program_folder_for(environment("XDG_DATA_HOME"), home_folder());
    if (enter_folder(folder)) return true;
    const std::string text =
        folder.empty() ? "Cannot find a folder for the program: HOME is not set"
                       : "Cannot use the folder " + folder.string() + ": " + std::generic_category().message(errno);
    diag(text);
    std::cerr << "ovrel-config-tool: " << text << std::endl;
    return false;
}

}  // namespace ovrel::gui
