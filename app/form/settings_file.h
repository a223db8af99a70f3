#pragma once

// Reading a settings file (a profile, or what `ovrel-cli write --from` takes)
// with its size and depth bounded before anything is built.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ovrel::form {

// A settings file is a few hundred bytes and nests three levels; these bounds
// are far above any real one and far below what would cost the machine.
inline constexpr std::size_t settings_file_size_limit = 1u << 20;  // bytes
inline constexpr int settings_file_depth_limit = 16;

enum class SettingsFileProblem { none, unreadable, too_large, not_json, too_deep };

// The file's bytes, reading no more than one byte past the size limit
// (unreadable, too_large).
SettingsFileProblem read_settings_text(const std::filesystem::path& file, std::string& text);
// The JSON document of a file's text (too_large, not_json, too_deep).
SettingsFileProblem parse_settings_text(std::string_view text, nlohmann::json& document);
// Both in one.
SettingsFileProblem read_settings_file(const std::filesystem::path& file, nlohmann::json& document);

// The problem for a person, about the file called `name` ("Cannot read
// NAME", "NAME is not JSON", ...); no final line end.
std::string describe(SettingsFileProblem problem, std::string_view name);

}  // namespace ovrel::form
