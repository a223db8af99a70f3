#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace ovrel {

// A module's certificate material as the device service hands it over. Never
// written to a diagnostic line.
struct Certificates {
    std::string public_key;
    std::string private_key;

    // From "public_key" and "private_key" (texts); a missing key, a value that
    // is not text, or `data` not being an object raises CloudError.
    explicit Certificates(const nlohmann::json& data);
};

}  // namespace ovrel
