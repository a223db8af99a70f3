/*
 * Turns the body of a cloud answer into JSON, hands out its required members and makes a printable
 * form of it for diagnostics. parse, parse_or_throw and redacted read through read_answer, so one
 * nesting limit decides what is readable for all three. They differ in how they report a refused
 * body: an empty optional, a CloudError or a substitute text. Nothing is kept between calls.
 */
#include "cloud/api/answer.h"

#include "cloud/cloud_error.h"
#include "common/bounded_json.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ovrel::answer {
namespace {

constexpr std::size_t diagnostic_limit = 2000;  // characters
// Lower than nesting_limit, so a readable value may still have its inner levels elided: with the
// outermost value at depth 0, an array or object at depth 16 prints as "...", while a number or
// string there is still shown.
constexpr int redaction_depth_limit = 16;

using Reading = JsonReading;

// Arrays and objects nested deeper than nesting_limit are refused whole.
Reading read_answer(std::string_view body, nlohmann::json& value) {
    return read_bounded_json(body, value, nesting_limit);
}

// Looks for the fragments anywhere in the lowercased name, so "Access_Token" matches, and so does
// "keyboard". New fragments must be written in lower case.
bool is_secret_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 9> fragments = {
        "token", "password", "secret", "key", "cert", "signature", "credential", "csrf", "authorization"};
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view f) { return name.find(f) != std::string::npos; });
}

nlohmann::json redact(const nlohmann::json& value, int depth) {
    if (!value.is_structured()) {
        return value;
    }
    if (depth >= redaction_depth_limit) {
        return "...";
    }
    nlohmann::json out = value.is_object() ? nlohmann::json::object() : nlohmann::json::array();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.is_object()) {
            // A matching name hides the whole value without descending: {"token":{"a":1}} becomes
            // {"token":"***"}. Array elements have no name, so what hides them is the name of an
            // enclosing member.
            out[it.key()] = is_secret_name(it.key()) ? nlohmann::json("***") : redact(it.value(), depth + 1);
        } else {
            out.push_back(redact(it.value(), depth + 1));
        }
    }
    return out;
}

}  // namespace

std::optional<nlohmann::json> parse(std::string_view body) {
    nlohmann::json value;
    if (read_answer(body, value) != Reading::json) {
        return std::nullopt;
    }
    return value;
}

nlohmann::json parse_or_throw(std::string_view body, std::string_view what) {
    nlohmann::json value;
    switch (read_answer(body, value)) {
    case Reading::json: return value;
    case Reading::not_json: throw CloudError(std::string(what) + ": the answer is not JSON");
    case Reading::too_deep: break;
    }
    throw CloudError(std::string(what) + ": the answer nests deeper than " + std::to_string(nesting_limit) + " levels");
}

// The result refers into `object`, which must outlive it. A member that is present with the value
// null is returned, not reported as lacking.
const nlohmann::json& member(const nlohmann::json& object, const char* key, std::string_view what) {
    if (!object.is_object()) {
        throw CloudError(std::string(what) + ": the answer is not a JSON object");
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw CloudError(std::string(what) + ": the answer lacks \"" + key + "\"");
    }
    return *it;
}

std::string redacted(std::string_view body) {
    std::string text;
    nlohmann::json value;
    const Reading reading = read_answer(body, value);
    if (reading == Reading::json) {
        // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
        // default handler would throw from here.
        text = redact(value, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (reading == Reading::too_deep || is_secret_name(std::string(body))) {
        // Members cannot be told apart here, and the text may hold a token or
        // key material (a JSON answer cut short, say): only its size is shown.
        text = "(an answer of " + std::to_string(body.size()) + " bytes that is not shown)";
    } else {
        // Not JSON: shown as it came (an error page, usually), without bytes
        // that would garble the line.
        for (unsigned char c : body.substr(0, diagnostic_limit)) {
            text += (c < 0x20 && c != '\t') ? ' ' : static_cast<char>(c);
        }
    }
    // Cutting comes after redaction, so it works on text whose secrets are already masked; the
    // result has at most 2003 bytes.
    if (text.size() > diagnostic_limit) {
        text.resize(diagnostic_limit);
        text += "...";
    }
    return text;
}

}  // namespace ovrel::answer
