#pragma once

// A settings profile: the form's settings in a file, to be put into the form
// of another module (File › Export settings... and Import settings..., and
// `ovrel-cli write --from`). Its settings object is the one `ovrel-cli read
// --json` prints, under a format name and version of its own:
//
//   {"format": "ovrel-settings-profile", "version": 1, "settings": {...}}
//
// A profile never holds the module's identity, and holds the receiver
// password only when the installer asked for it.

#include "app/form/settings_form.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::form {

inline constexpr std::string_view profile_format = "ovrel-settings-profile";
inline constexpr int profile_version = 1;

// The profile's text for the form (as the window shows it).
std::string profile_json(const FormValues& form, bool with_password);

// Whether a JSON document means to be a profile (it names a format), rather
// than a plain settings object.
bool names_a_format(const nlohmann::json& document);

// The settings object of a profile document; the reason for a person when it
// is no profile this program reads.
std::optional<std::string> profile_settings(const nlohmann::json& document, nlohmann::json& settings);

struct ProfileResult {
    // The form with the profile's values; nothing when the file cannot be used.
    std::optional<FormValues> form;
    // Why it cannot, for a person; empty when it can.
    std::string reason;
    // The keys whose values the profile changed, in the strings' order.
    std::vector<std::string> changed;
};

// The form `current` with the values of the profile `text`: keys the profile
// lacks keep their values. Refused, with the reason, for a text that is not
// JSON, not a profile of this version, has a key no field has or a value of
// the wrong kind, or a value that Save config would refuse.
ProfileResult read_profile(std::string_view text, const FormValues& current);

}  // namespace ovrel::form
