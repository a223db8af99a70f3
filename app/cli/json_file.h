#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace ovrel::cli {

// The JSON document in `path`, read with its size and depth bounded before
// anything is built (app/form/settings_file.h). Raises Failure:
// ExitStatus::file when the file cannot be read, ExitStatus::usage when it is
// too large, not JSON or nested too deep.
nlohmann::json read_json_file(const std::string& path);

}  // namespace ovrel::cli
