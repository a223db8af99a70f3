/*
 * Turns a settings file into a JSON document in two steps, either of which can stop with a
 * SettingsFileProblem. read_settings_text limits the bytes taken from disk; parse_settings_text
 * checks the size again because it can also be called with text from elsewhere. describe puts the
 * problem into words.
 */
#include "app/form/settings_file.h"

#include "common/bounded_json.h"

#include <fstream>

namespace ovrel::form {

SettingsFileProblem read_settings_text(const std::filesystem::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return SettingsFileProblem::unreadable;
    // One byte more than the limit tells a file at the limit from a larger one
    // without reading the rest of it.
    text.assign(settings_file_size_limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end of a file shorter than the buffer sets the stream's fail state, so only
    // bad() counts as a read error here.
    if (in.bad()) return SettingsFileProblem::unreadable;
    // Cuts off the unused zero bytes: a 300-byte file leaves 300, while one over the limit leaves
    // 1048577 and is reported as too large.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text.size() > settings_file_size_limit ? SettingsFileProblem::too_large : SettingsFileProblem::none;
}

SettingsFileProblem parse_settings_text(std::string_view text, nlohmann::json& document) {
    if (text.size() > settings_file_size_limit) return SettingsFileProblem::too_large;
    switch (read_bounded_json(text, document, settings_file_depth_limit)) {
    case JsonReading::json: return SettingsFileProblem::none;
    case JsonReading::too_deep: return SettingsFileProblem::too_deep;
    case JsonReading::not_json: break;
    }
    return SettingsFileProblem::not_json;
}

SettingsFileProblem read_settings_file(const std::filesystem::path& file, nlohmann::json& document) {
    std::string text;
    if (const SettingsFileProblem problem = read_settings_text(file, text); problem != SettingsFileProblem::none) {
        return problem;
    }
    return parse_settings_text(text, document);
}

std::string describe(SettingsFileProblem problem, std::string_view name) {
    const std::string file(name);
    switch (problem) {
    case SettingsFileProblem::none: break;
    case SettingsFileProblem::unreadable: return "Cannot read " + file;
    case SettingsFileProblem::too_large:
        // The shift turns bytes into whole MiB, 1048576 >> 20 being 1; a limit below 1 MiB would
        // print as 0.
        return file + " is larger than " + std::to_string(settings_file_size_limit >> 20) + " MiB";
    case SettingsFileProblem::not_json: return file + " is not JSON";
    case SettingsFileProblem::too_deep:
        return file + " nests deeper than " + std::to_string(settings_file_depth_limit) + " levels";
    }
    // Reached for none, which has no text.
    return {};
}

}  // namespace ovrel::form
