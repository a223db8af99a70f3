#pragma once

// The form's settings as JSON, under the keys of the field table: what
// `ovrel-cli read --json` prints under "settings", what `write --from` takes
// and what a settings profile holds.

#include "app/form/settings_form.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ovrel::form {

// The form as a JSON object, in the window's order; the receiver password
// only with `with_secret`.
nlohmann::ordered_json settings_json(const FormValues& form, bool with_secret);

// Why a settings object cannot be taken, and the key it is about.
struct SettingsProblem {
    enum class Kind { not_an_object, unknown_key, not_a_flag, not_a_text } kind;
    std::string key;
};

// Sets every member of a JSON object: a string for a text field (a whole
// number is taken as its decimal text), a boolean for a check box; null leaves
// the field as it is. On a problem `form` is unchanged. `given`, when asked
// for, gets the keys that set a value.
std::optional<SettingsProblem> take_settings(FormValues& form, const nlohmann::json& settings,
                                             std::vector<std::string>* given = nullptr);

// The keys whose values differ, in the order of the settings strings.
std::vector<std::string> differing_keys(const FormValues& a, const FormValues& b);

}  // namespace ovrel::form
