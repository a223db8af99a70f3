#include "app/cli/work_folder.h"

#include "app/cli/exit_status.h"

#include <random>
#include <string>
#include <system_error>

namespace ovrel::cli {

WorkFolder::WorkFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (!error) {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::filesystem::path candidate = base / ("ovrel-cli-" + std::to_string(random()));
            // create_directory is false for a folder that is there already:
            // somebody else's folder is never used.
            if (std::filesystem::create_directory(candidate, error) && !error) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, error);
                path_ = candidate;
                return;
            }
        }
    }
    throw Failure{ExitStatus::file, {"Cannot make a working folder under the temporary folder.\n"}};
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ovrel::cli
