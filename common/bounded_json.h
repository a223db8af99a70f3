#pragma once

// Header only: the libraries that read JSON link nlohmann-json themselves.
#include <nlohmann/json.hpp>

#include <string_view>

namespace ovrel {

enum class JsonReading { json, not_json, too_deep };

// Parses `text` into `value`, refusing arrays and objects nested deeper than
// `depth_limit` the moment the parser meets the first one too deep, before
// anything of it is built: every later copy, comparison or print of a JSON
// value recurses once per level, and a text of a few megabytes of brackets
// would otherwise cost hundreds of megabytes and overflow a thread's stack.
// The text's size is the caller's to bound.
inline JsonReading read_bounded_json(std::string_view text, nlohmann::json& value, int depth_limit) {
    struct TooDeep {};
    try {
        value = nlohmann::json::parse(
            text.begin(), text.end(),
            [depth_limit](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
                // depth: the number of arrays and objects around the one starting
                const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                                   event == nlohmann::json::parse_event_t::array_start;
                if (opens && depth >= depth_limit) throw TooDeep{};
                return true;
            },
            false);
    } catch (const TooDeep&) {
        value = nullptr;
        return JsonReading::too_deep;
    }
    return value.is_discarded() ? JsonReading::not_json : JsonReading::json;
}

}  // namespace ovrel
