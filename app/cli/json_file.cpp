/*
 * Loads a JSON document through the form's settings reader and turns a reported problem into a
 * Failure.
 */
#include "app/cli/json_file.h"

#include "app/cli/exit_status.h"
#include "app/form/settings_file.h"

namespace ovrel::cli {

nlohmann::json read_json_file(const std::string& path) {
    nlohmann::json document;
    const form::SettingsFileProblem problem = form::read_settings_file(path, document);
    if (problem == form::SettingsFileProblem::none) return document;
    // Only an unreadable file gives status 12; other problems give 2.
    throw Failure{problem == form::SettingsFileProblem::unreadable ? ExitStatus::file : ExitStatus::usage,
                  {form::describe(problem, path) + "\n"}};
}

}  // namespace ovrel::cli
