/*
 * Makes randomly named folders under the temporary folder and lists them until they are removed,
 * by their own destructor or all together by remove_work_folders() when destructors will not run.
 * One mutex covers both making and listing a folder, so a removal on another thread cannot slip in
 * between and miss it.
 */
#include "app/cli/work_folder.h"

#include "app/cli/exit_status.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace ovrel::cli {

namespace {

// The folders alive now, for remove_work_folders().
std::mutex live_mutex;
std::vector<std::filesystem::path> live_folders;

}  // namespace

WorkFolder::WorkFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (!error) {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::filesystem::path candidate = base / ("ovrel-cli-" + std::to_string(random()));
            // create_directory is false for a folder that is there already:
            // somebody else's folder is never used.
            std::lock_guard lock(live_mutex);
            if (std::filesystem::create_directory(candidate, error) && !error) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, error);
                path_ = candidate;
                live_folders.push_back(path_);
                return;
            }
        }
    }
    // Reached when the system names no temporary folder, and also after 16 names without success.
    throw Failure{ExitStatus::file, {"Cannot make a working folder under the temporary folder.\n"}};
}

WorkFolder::~WorkFolder() {
    std::lock_guard lock(live_mutex);
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw; a folder that
    // is already gone is no error.
    std::filesystem::remove_all(path_, ignored);
    std::erase(live_folders, path_);
}

void remove_work_folders() {
    std::lock_guard lock(live_mutex);
    for (const std::filesystem::path& folder : live_folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    live_folders.clear();
}

}  // namespace ovrel::cli
