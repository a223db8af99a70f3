#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace ovrel {

// A unit type as the device service describes it.
struct UnitType {
    std::string name;
    std::string description;
    bool is_deprecated = false;

    UnitType() = default;
    UnitType(std::string name, std::string description, bool is_deprecated);
    // From "name", "description" (text; null reads as empty) and
    // "is_deprecated" (a boolean). A missing key or a value of another kind
    // raises CloudError.
    explicit UnitType(const nlohmann::json& data);

    // Its text form: the name.
    const std::string& to_string() const { return name; }
};

}  // namespace ovrel
