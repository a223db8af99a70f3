#pragma once

#include "common/unit.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ovrel {

// A module as the device service records it: its identity plus whether it is
// activated, with its certificate and private key. The certificate material is
// never written to a diagnostic line.
struct RegisteredUnit : Unit {
    bool is_activated = false;
    std::string cert;  // every line feed removed
    std::string key;   // every line feed removed

    // The identity starts empty (type "qv-module") whatever the map holds.
    // is_activated is the truth value of "is_active" (false for false, null,
    // zero, empty text, empty array or object, or a missing key; true
    // otherwise). When it is true, "cert" and "key" are read (texts; a missing
    // one raises CloudError) with their line feeds removed; otherwise both
    // stay empty.
    explicit RegisteredUnit(const nlohmann::json& data = nlohmann::json::object());

    // Each of setCert, setKey and setActive marks the unit activated; nothing
    // marks it inactive again.
    void setCert(const std::string& new_cert);
    void setKey(const std::string& new_key);
    void setActive() { is_activated = true; }
    // Copies the identity (MAC address, serial number, type) of `unit`.
    void setUnit(const Unit& unit);
};

}  // namespace ovrel
