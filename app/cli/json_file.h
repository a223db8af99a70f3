#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace ovrel::cli {

// A settings file is a few hundred bytes and nests two levels; these bounds
// are far above any real one and far below what would cost the machine.
inline constexpr std::size_t json_file_size_limit = 1u << 20;  // bytes
inline constexpr int json_file_depth_limit = 16;

// The JSON document in `path`, read with its size and depth bounded before
// anything is built. Raises Failure: ExitStatus::file when the file cannot be
// read, ExitStatus::usage when it is too large, not JSON or nested too deep.
nlohmann::json read_json_file(const std::string& path);

}  // namespace ovrel::cli
