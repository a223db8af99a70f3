/*
 * Lets commands read and change the settings form by key name. The lookups go through the form's
 * field table, whose entries point to either a bool or a string member of FormValues, and that
 * type decides how text becomes a value and back. The two setters return nothing on success and a
 * reason otherwise.
 */
#include "app/cli/settings_keys.h"

#include "app/form/form_fields.h"

#include <algorithm>
#include <variant>

namespace ovrel::cli {

namespace {

using form::FormField;
using form::FormValues;

std::optional<bool> truth_value(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for the negative values a signed
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "off" || text == "0") return false;
    return std::nullopt;
}

std::string unknown_key(const std::string& name) {
    return "unknown setting \"" + name + "\" (read --json shows the keys)";
}

}  // namespace

std::string secret_key() {
    // The first field marked secret counts; with none marked the key is empty.
    for (const FormField& field : form::form_fields()) {
        if (field.secret) return std::string(field.key);
    }
    return {};
}

bool is_secret_key(std::string_view name) {
    const FormField* field = form::find_field(name);
    return field && field->secret;
}

std::vector<std::string> setting_keys() {
    std::vector<std::string> names;
    for (const FormField* field : form::fields_in_string_order()) names.emplace_back(field->key);
    return names;
}

std::optional<std::string> setting_text(const FormValues& form, const std::string& name) {
    const FormField* key = form::find_field(name);
    if (!key) return std::nullopt;
    // The table holds member pointers, not values, so the same entry serves whichever form is
    // passed in.
    if (const auto* flag = std::get_if<bool FormValues::*>(&key->member)) return form.*(*flag) ? "true" : "false";
    return form.*std::get<std::string FormValues::*>(key->member);
}

std::optional<std::string> set_setting(FormValues& form, const std::string& name, const std::string& text) {
    const FormField* key = form::find_field(name);
    if (!key) return unknown_key(name);
    if (const auto* flag = std::get_if<bool FormValues::*>(&key->member)) {
        const std::optional<bool> value = truth_value(text);
        if (!value) return name + " takes true or false, not \"" + text + "\"";
        form.*(*flag) = *value;
        return std::nullopt;
    }
    // Text is stored as given; here only the key and the flag values are checked.
    form.*std::get<std::string FormValues::*>(key->member) = text;
    return std::nullopt;
}

std::optional<std::string> set_settings(FormValues& form, const nlohmann::json& settings) {
    using Kind = form::SettingsProblem::Kind;
    const auto problem = form::take_settings(form, settings);
    if (!problem) return std::nullopt;
    switch (problem->kind) {
    // Leaves the switch for the return at the end, which holds this kind's message.
    case Kind::not_an_object: break;
    case Kind::unknown_key: return unknown_key(problem->key);
    case Kind::not_a_flag: return problem->key + " must be true or false";
    case Kind::not_a_text: return problem->key + " must be a string";
    }
    return std::string("the settings must be a JSON object");
}

}  // namespace ovrel::cli
