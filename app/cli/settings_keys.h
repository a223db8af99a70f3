#pragma once

#include "app/form/settings_form.h"
#include "app/form/settings_json.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::cli {

// The settings as a script sees them: the window's form fields under the
// names of its controls, so that a value a script writes goes through the
// same checks as the same text typed into the window.
//
// The receiver password is a secret of the module's owner: the one key whose
// value is never printed unless asked for, and never taken on a command line.
std::string secret_key();
bool is_secret_key(std::string_view name);

// Every key, in the order of the settings strings.
std::vector<std::string> setting_keys();

// The form as a JSON object; "monitorPass" only with `with_secret`.
using form::settings_json;

// One key's value as text ("true"/"false" for the two check boxes).
std::optional<std::string> setting_text(const form::FormValues& form, const std::string& name);

// Sets one key from text, as typed after "--set KEY=". The check boxes take
// true/false, yes/no, on/off or 1/0. The reason when the key or the value
// cannot be used.
std::optional<std::string> set_setting(form::FormValues& form, const std::string& name, const std::string& text);

// Sets every member of a JSON object: a string for a text field (a whole
// number is taken as its decimal text), a boolean for a check box; null leaves
// the field as it is. The reason when something cannot be used; `form` is
// then unchanged.
std::optional<std::string> set_settings(form::FormValues& form, const nlohmann::json& settings);

// The keys whose values differ, in the order of setting_keys().
using form::differing_keys;

}  // namespace ovrel::cli
