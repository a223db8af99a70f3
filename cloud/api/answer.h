#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Reading the answers of the cloud services.
namespace ovrel::answer {

// Arrays and objects nested deeper than this make an answer unreadable. The
// services' answers nest a few levels; the limit keeps every later copy or
// print of a value well inside a thread's stack.
inline constexpr int nesting_limit = 64;

// The body as JSON; empty when it is not JSON or nests deeper than
// nesting_limit.
std::optional<nlohmann::json> parse(std::string_view body);

// The body as JSON; raises CloudError naming `what` when it is not JSON or
// nests deeper than nesting_limit.
nlohmann::json parse_or_throw(std::string_view body, std::string_view what);

// The member `key` of an answer object; raises CloudError naming `what` when the
// answer is not an object or lacks the member.
const nlohmann::json& member(const nlohmann::json& object, const char* key, std::string_view what);

// The member of a result enumeration whose value is `status`, if any.
template <typename Result>
std::optional<Result> member_for_status(int status, std::initializer_list<Result> members) {
    for (Result r : members) {
        if (static_cast<int>(r) == status) {
            return r;
        }
    }
    return std::nullopt;
}

// An answer's text fit for a diagnostic line: in JSON, the values of members
// that may be credentials or certificate material are replaced by "***"; a
// text that is not JSON is shown only when it names no such member (an error
// page), otherwise only its size; long answers are cut short.
std::string redacted(std::string_view body);

}  // namespace ovrel::answer
