#include "app/cli/settings_keys.h"

#include <algorithm>
#include <array>
#include <variant>

namespace ovrel::cli {

namespace {

using form::FormValues;
using Field = std::variant<bool FormValues::*, std::string FormValues::*>;

struct Key {
    const char* name;
    Field field;
};

const std::array<Key, 20> keys{{
    {"dhcp", &FormValues::dhcp},
    {"staticAddress", &FormValues::staticAddress},
    {"subnetMask", &FormValues::subnetMask},
    {"primaryGateway", &FormValues::primaryGateway},
    {"secondaryGateway", &FormValues::secondaryGateway},
    {"primaryDNS", &FormValues::primaryDNS},
    {"secondaryDNS", &FormValues::secondaryDNS},
    {"monitorEnabled", &FormValues::monitorEnabled},
    {"accountCode", &FormValues::accountCode},
    {"primaryPoll", &FormValues::primaryPoll},
    {"secondaryPoll", &FormValues::secondaryPoll},
    {"monitorFormat", &FormValues::monitorFormat},
    {"primaryMonitorIp", &FormValues::primaryMonitorIp},
    {"secondaryMonitorIp", &FormValues::secondaryMonitorIp},
    {"primaryMonitorPort", &FormValues::primaryMonitorPort},
    {"secondaryMonitorPort", &FormValues::secondaryMonitorPort},
    {"pollTimeHours", &FormValues::pollTimeHours},
    {"pollTimeMinutes", &FormValues::pollTimeMinutes},
    {"monitorUser", &FormValues::monitorUser},
    {"monitorPass", &FormValues::monitorPass},
}};

const Key* find_key(const std::string& name) {
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return name == k.name; });
    return found == keys.end() ? nullptr : &*found;
}

std::optional<bool> truth_value(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "off" || text == "0") return false;
    return std::nullopt;
}

std::string unknown_key(const std::string& name) {
    return "unknown setting \"" + name + "\" (read --json shows the keys)";
}

}  // namespace

std::vector<std::string> setting_keys() {
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const Key& key : keys) names.emplace_back(key.name);
    return names;
}

nlohmann::json settings_json(const FormValues& form, bool with_secret) {
    nlohmann::json out = nlohmann::json::object();
    for (const Key& key : keys) {
        if (!with_secret && std::string_view(key.name) == secret_key) continue;
        std::visit([&](auto member) { out[key.name] = form.*member; }, key.field);
    }
    return out;
}

std::optional<std::string> setting_text(const FormValues& form, const std::string& name) {
    const Key* key = find_key(name);
    if (!key) return std::nullopt;
    if (const auto* flag = std::get_if<bool FormValues::*>(&key->field)) return form.*(*flag) ? "true" : "false";
    return form.*std::get<std::string FormValues::*>(key->field);
}

std::optional<std::string> set_setting(FormValues& form, const std::string& name, const std::string& text) {
    const Key* key = find_key(name);
    if (!key) return unknown_key(name);
    if (const auto* flag = std::get_if<bool FormValues::*>(&key->field)) {
        const std::optional<bool> value = truth_value(text);
        if (!value) return name + " takes true or false, not \"" + text + "\"";
        form.*(*flag) = *value;
        return std::nullopt;
    }
    form.*std::get<std::string FormValues::*>(key->field) = text;
    return std::nullopt;
}

std::optional<std::string> set_settings(FormValues& form, const nlohmann::json& settings) {
    if (!settings.is_object()) return std::string("the settings must be a JSON object");
    FormValues changed = form;
    for (const auto& [name, value] : settings.items()) {
        const Key* key = find_key(name);
        if (!key) return unknown_key(name);
        if (value.is_null()) continue;
        if (const auto* flag = std::get_if<bool FormValues::*>(&key->field)) {
            if (!value.is_boolean()) return name + " must be true or false";
            changed.*(*flag) = value.get<bool>();
            continue;
        }
        std::string& field = changed.*std::get<std::string FormValues::*>(key->field);
        if (value.is_string()) {
            field = value.get<std::string>();
        } else if (value.is_number_integer()) {
            field = value.dump();
        } else {
            return name + " must be a string";
        }
    }
    form = std::move(changed);
    return std::nullopt;
}

std::vector<std::string> differing_keys(const FormValues& a, const FormValues& b) {
    std::vector<std::string> names;
    for (const Key& key : keys) {
        const bool differs = std::visit([&](auto member) { return a.*member != b.*member; }, key.field);
        if (differs) names.emplace_back(key.name);
    }
    return names;
}

}  // namespace ovrel::cli
