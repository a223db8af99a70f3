/*
 * Builds a unit's activation state from a service record and lets callers update it later. The
 * constructor reads the certificate and key only for an active unit, so an inactive record may
 * lack both. The setters change the object in place.
 */
#include "cloud/data/registered_unit.h"

#include "cloud/cloud_error.h"
#include "cloud/wire.h"

namespace ovrel {
namespace {

bool truth_value(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return false;
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        // For a JSON string, value.empty() is false even when the text is empty, since it counts
        // the string as one element; the second test catches "". Arrays and objects are judged by
        // their element count.
        return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
    default: return true;
    }
}

std::string material(const nlohmann::json& data, const char* name) {
    const auto it = data.find(name);
    if (it == data.end() || !it->is_string()) {
        throw CloudError(std::string("an active unit's record lacks \"") + name + "\" as text");
    }
    return remove_line_feeds(it->get<std::string>());
}

}  // namespace

RegisteredUnit::RegisteredUnit(const nlohmann::json& data) {
    if (!data.is_object()) {
        throw CloudError("a unit record is not an object");
    }
    const auto active = data.find("is_active");
    is_activated = active != data.end() && truth_value(*active);
    if (is_activated) {
        cert = material(data, "cert");
        key = material(data, "key");
    }
}

void RegisteredUnit::setCert(const std::string& new_cert) {
    // Stored as given: unlike the constructor, the setters do not strip line feeds, so the caller
    // does that first, as requestCert does.
    cert = new_cert;
    is_activated = true;
}

void RegisteredUnit::setKey(const std::string& new_key) {
    key = new_key;
    is_activated = true;
}

void RegisteredUnit::setUnit(const Unit& unit) {
    mac_address = unit.mac_address;
    serial_no = unit.serial_no;
    unit_type = unit.unit_type;
}

}  // namespace ovrel
