#pragma once

#include "cloud/data/unit_type.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace ovrel {

// A firmware release as the device service lists it.
struct Firmware {
    UnitType unit_type;
    long long id = 0;
    std::chrono::year_month_day released_date;
    std::string release_note;
    int version_major = 0;
    int version_minor = 0;
    int version_build = 0;
    bool is_alpha = false;
    std::string version;

    // `unit_type` is the caller's; the rest comes from "id", "released_date"
    // (YYYY-MM-DD), "release_note", "version_major", "version_minor",
    // "version_build", "is_alpha" and "version". A missing member or a value
    // that does not convert raises CloudError.
    Firmware(const nlohmann::json& data, UnitType type);

    // The unit type's name, "-", and the version.
    std::string to_string() const;
};

}  // namespace ovrel
