/*
 * Makes the program's data folder and enters it with chdir, which moves the whole process, so
 * relative paths in its other threads follow too.
 */
#include "app/gui/working_directory.h"

#include "common/diagnostics.h"
#include "platform/data_folder.h"

#include <iostream>
#include <optional>
#include <string>

#include <unistd.h>

namespace ovrel::gui {

bool enter_folder(const std::filesystem::path& folder) {
    // A value from make_private_folder is an error text, so it means failure.
    if (folder.empty() || platform::make_private_folder(folder)) return false;
    return chdir(folder.c_str()) == 0;
}

bool enter_program_folder() {
    const std::filesystem::path folder = platform::program_data_folder();
    const std::optional<std::string> failure = platform::make_private_folder(folder);
    if (!failure && chdir(folder.c_str()) == 0) return true;
    // Without a failure text it was chdir that failed, and the folder's path is named instead.
    const std::string text = folder.empty() ? "Cannot find a folder for the program: HOME is not set"
                                            : "Cannot use the folder " + (failure ? *failure : folder.string());
    diag(text);
    std::cerr << "ovrel-config-tool: " << text << std::endl;
    return false;
}

}  // namespace ovrel::gui
