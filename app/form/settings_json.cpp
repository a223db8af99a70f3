/*
 * Carries the form's values to and from JSON by walking a table of fields, each with its key and a
 * pointer to a FormValues member. The type behind the pointer, bool or string, decides which JSON
 * value a field gives or accepts. Reading fills a copy and hands it over only after the last
 * member has passed.
 */
#include "app/form/settings_json.h"

#include "app/form/form_fields.h"

#include <variant>

namespace ovrel::form {

nlohmann::ordered_json settings_json(const FormValues& form, bool with_secret) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const FormField& field : form_fields()) {
        if (!with_secret && field.secret) continue;
        std::visit([&](auto member) { out[std::string(field.key)] = form.*member; }, field.member);
    }
    return out;
}

std::optional<SettingsProblem> take_settings(FormValues& form, const nlohmann::json& settings,
                                             std::vector<std::string>* given) {
    using Kind = SettingsProblem::Kind;
    if (!settings.is_object()) return SettingsProblem{Kind::not_an_object, {}};
    FormValues changed = form;
    std::vector<std::string> keys;
    for (const auto& [name, value] : settings.items()) {
        const FormField* field = find_field(name);
        if (!field) return SettingsProblem{Kind::unknown_key, name};
        // The key is looked up before this test, so an unknown key is refused even when its value
        // is null.
        if (value.is_null()) continue;
        keys.push_back(name);
        if (const auto* flag = std::get_if<bool FormValues::*>(&field->member)) {
            if (!value.is_boolean()) return SettingsProblem{Kind::not_a_flag, name};
            changed.*(*flag) = value.get<bool>();
            continue;
        }
        std::string& text = changed.*std::get<std::string FormValues::*>(field->member);
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_number_integer()) {
            // The number 80 becomes the text "80", while 80.0 is no integer to the library and
            // ends as not_a_text.
            text = value.dump();
        } else {
            return SettingsProblem{Kind::not_a_text, name};
        }
    }
    form = std::move(changed);
    if (given) *given = std::move(keys);
    return std::nullopt;
}

std::vector<std::string> differing_keys(const FormValues& a, const FormValues& b) {
    std::vector<std::string> names;
    for (const FormField* field : fields_in_string_order()) {
        const bool differs = std::visit([&](auto member) { return a.*member != b.*member; }, field->member);
        if (differs) names.emplace_back(field->key);
    }
    return names;
}

}  // namespace ovrel::form
