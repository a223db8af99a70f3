#include "app/form/profile.h"

#include "app/form/form_fields.h"
#include "app/form/settings_file.h"
#include "app/form/settings_json.h"
#include "app/form/shown_text.h"

#include <variant>

namespace ovrel::form {

namespace {

constexpr const char* not_a_profile = "The file is not a settings profile of this program.";

// A key from the file, short enough for a message box.
std::string quoted_key(const std::string& key) {
    constexpr std::size_t longest = 40;
    return "\"" + (key.size() > longest ? key.substr(0, longest) + "..." : key) + "\"";
}

std::string settings_problem_reason(const SettingsProblem& problem) {
    switch (problem.kind) {
    case SettingsProblem::Kind::not_an_object: break;
    case SettingsProblem::Kind::unknown_key:
        return "The file holds the setting " + quoted_key(problem.key) + ", which this program does not know.";
    case SettingsProblem::Kind::not_a_flag: return "The setting " + quoted_key(problem.key) + " must be true or false.";
    case SettingsProblem::Kind::not_a_text: return "The setting " + quoted_key(problem.key) + " must be a string.";
    }
    return not_a_profile;
}

// A form that every check of a Save passes, and the records it leaves. Each value
// a profile gives is checked in it alone, with the profile's two switches (a
// monitoring value is checked only with monitoring ticked, a static address
// only without DHCP, as Save config does): so a reason names the field it is
// about, and no value of the form that the profile does not give is blamed.
FormValues passing_form() {
    FormValues form;
    form.dhcp = false;
    form.staticAddress = "192.168.1.100";
    form.subnetMask = "255.255.255.0";
    form.primaryGateway = "192.168.1.1";
    form.secondaryGateway = "192.168.1.254";
    form.primaryDNS = "8.8.8.8";
    form.secondaryDNS = "8.8.4.4";
    form.monitorEnabled = true;
    form.accountCode = "0000";
    form.primaryPoll = "801";
    form.secondaryPoll = "802";
    form.monitorFormat = std::string(format_csv_ip);
    form.primaryMonitorIp = "10.0.0.1";
    form.secondaryMonitorIp = "10.0.0.2";
    form.primaryMonitorPort = "3000";
    form.secondaryMonitorPort = "3001";
    form.pollTimeHours = "24";
    form.pollTimeMinutes = "0";
    return form;
}

// "<label>: <what the check said>" for one line of a reason.
std::string check_line(const FormField& field, std::string said) {
    while (!said.empty() && said.back() == '\n') said.pop_back();
    for (std::size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at)) said.replace(at, 1, "; ");
    return std::string(message_label(field)) + ": " + said;
}

// What Save config would say against each text the profile gives, for the
// texts it would refuse; empty when it would take them all.
std::vector<std::string> refused_values(const FormValues& result, const std::vector<std::string>& given) {
    FormValues checked = passing_form();
    // Records that hold what the passing form shows: what a probe leaves as
    // it was (a monitoring value with monitoring off) is then valid too.
    const SavePlan passing = plan_save(checked, network_settings(), monitor_settings(), [](const std::string&) {});
    checked.dhcp = result.dhcp;
    checked.monitorEnabled = result.monitorEnabled;
    std::vector<std::string> lines;
    for (const std::string& key : given) {
        const FormField* field = find_field(key);
        const auto* text = field ? std::get_if<std::string FormValues::*>(&field->member) : nullptr;
        if (!text) continue;  // a switch is never refused
        FormValues probe = checked;
        probe.*(*text) = result.*(*text);
        std::vector<std::string> said;
        const SavePlan plan =
            plan_save(probe, passing.net, passing.mon, [&](const std::string& message) { said.push_back(message); });
        if (plan.save || (!plan.network_changed && !plan.monitoring_changed)) continue;  // taken, or no edit
        bool named = false;
        for (const std::string& message : said) {
            if (message == "Invalid Settings\n") continue;
            lines.push_back(check_line(*field, message));
            named = true;
        }
        if (!named) lines.push_back(check_line(*field, "not taken by Save config"));
    }
    return lines;
}

ProfileResult refused(std::string reason) { return {std::nullopt, std::move(reason), {}}; }

}  // namespace

std::string profile_json(const FormValues& form, bool with_password) {
    nlohmann::ordered_json profile = nlohmann::ordered_json::object();
    profile["format"] = profile_format;
    profile["version"] = profile_version;
    profile["settings"] = settings_json(form, with_password);
    return profile.dump(2) + "\n";
}

bool names_a_format(const nlohmann::json& document) { return document.is_object() && document.contains("format"); }

std::optional<std::string> profile_settings(const nlohmann::json& document, nlohmann::json& settings) {
    if (!names_a_format(document) || document["format"] != profile_format) return std::string(not_a_profile);
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer()) return std::string(not_a_profile);
    if (*version != profile_version) {
        return "The file is a settings profile of version " + version->dump() + "; this program reads version " +
               std::to_string(profile_version) + ".";
    }
    const auto found = document.find("settings");
    if (found == document.end() || !found->is_object()) return std::string(not_a_profile);
    settings = *found;
    return std::nullopt;
}

ProfileResult read_profile(std::string_view text, const FormValues& current) {
    nlohmann::json document;
    if (const SettingsFileProblem problem = parse_settings_text(text, document); problem != SettingsFileProblem::none) {
        return refused(describe(problem, "The file") + ".");
    }
    nlohmann::json settings;
    if (auto reason = profile_settings(document, settings)) return refused(std::move(*reason));

    FormValues result = current;
    std::vector<std::string> given;
    if (const auto problem = take_settings(result, settings, &given)) return refused(settings_problem_reason(*problem));
    // As the window would show what the file gives: an escape in either case
    // of hex digits is the same byte.
    for (const std::string& key : given) {
        if (const auto* member = std::get_if<std::string FormValues::*>(&find_field(key)->member)) {
            result.*(*member) = shown_text(typed_bytes(result.*(*member)));
        }
    }
    const std::vector<std::string> lines = refused_values(result, given);
    if (!lines.empty()) {
        std::string reason = "The file holds values the form would refuse:";
        for (const std::string& line : lines) reason += "\n" + line;
        return refused(std::move(reason));
    }
    return {result, {}, differing_keys(current, result)};
}

}  // namespace ovrel::form
