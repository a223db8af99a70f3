/*
 * Turns one JSON firmware record into a Firmware, raising CloudError at the first member that is
 * absent or of the wrong kind. Lookups go through member; integer and text add a check of the
 * kind, and date works on what text returns. The constructor throws before it completes, so no
 * half-filled Firmware reaches a caller.
 */
#include "cloud/data/firmware.h"

#include "cloud/cloud_error.h"

#include <limits>
#include <regex>

namespace ovrel {
namespace {

const nlohmann::json& member(const nlohmann::json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end()) {
        throw CloudError(std::string("a firmware record lacks \"") + key + "\"");
    }
    return *it;
}

template <typename T>
T integer(const nlohmann::json& data, const char* key) {
    const auto& value = member(data, key);
    if (!value.is_number_integer()) {
        throw CloudError(std::string("a firmware record's \"") + key + "\" is not an integer");
    }
    // An unsigned value above the long long maximum would turn negative in the conversion below,
    // so it is refused first: 9223372036854775808 would read as the lowest long long.
    if (value.is_number_unsigned() && value.get<unsigned long long>() > std::numeric_limits<long long>::max()) {
        throw CloudError(std::string("a firmware record's \"") + key + "\" is out of range");
    }
    const auto wide = value.get<long long>();
    // Matters for T = int: 3000000000 fits in long long but is refused here instead of being cut
    // down by the cast.
    if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) {
        throw CloudError(std::string("a firmware record's \"") + key + "\" is out of range");
    }
    return static_cast<T>(wide);
}

std::string text(const nlohmann::json& data, const char* key) {
    const auto& value = member(data, key);
    if (!value.is_string()) {
        throw CloudError(std::string("a firmware record's \"") + key + "\" is not text");
    }
    return value.get<std::string>();
}

std::chrono::year_month_day date(const nlohmann::json& data, const char* key) {
    static const std::regex iso(R"(^(\d{4})-(\d{2})-(\d{2})$)");
    const std::string value = text(data, key);
    std::smatch m;
    if (std::regex_match(value, m, iso)) {
        const std::chrono::year_month_day ymd{std::chrono::year(std::stoi(m[1])),
                                              std::chrono::month(static_cast<unsigned>(std::stoi(m[2]))),
                                              std::chrono::day(static_cast<unsigned>(std::stoi(m[3])))};
        // The pattern checks only the digits: 2024-02-30 matches it, yet ok() is false, so control
        // falls through to the same throw as for text of another shape.
        if (ymd.ok()) {
            return ymd;
        }
    }
    throw CloudError(std::string("a firmware record's \"") + key + "\" is not a date YYYY-MM-DD");
}

}  // namespace

Firmware::Firmware(const nlohmann::json& data, UnitType type) : unit_type(std::move(type)) {
    if (!data.is_object()) {
        throw CloudError("a firmware record is not an object");
    }
    id = integer<long long>(data, "id");
    released_date = date(data, "released_date");
    release_note = text(data, "release_note");
    version_major = integer<int>(data, "version_major");
    version_minor = integer<int>(data, "version_minor");
    version_build = integer<int>(data, "version_build");
    const auto& alpha = member(data, "is_alpha");
    // Numbers are not taken as flags: 0 or 1 raises here.
    if (!alpha.is_boolean()) {
        throw CloudError("a firmware record's \"is_alpha\" is not a boolean");
    }
    is_alpha = alpha.get<bool>();
    version = text(data, "version");
}

std::string Firmware::to_string() const { return unit_type.to_string() + "-" + version; }

}  // namespace ovrel
