/*
 * Reports setting differences twice over, as lines for a person and as JSON in the command's
 * result. Both reports walk the keys on which two forms differ and hide secret values before
 * either output gets them. The read-back check also adds differences in record fields, and ends in
 * a thrown Failure if anything differs, so code after it runs only when the settings match.
 */
#include "app/cli/settings_report.h"

#include "app/cli/settings_keys.h"
#include "app/form/kept_fields.h"
#include "app/form/shown_text.h"

#include <algorithm>

namespace ovrel::cli {

namespace {

// A read-back difference in a record field whose form key shows no
// difference: what the form does not show (a host name beside an address)
// must come back too. Added to `differences` by the record field's name.
void add_unshown_differences(const std::vector<form::NotKept>& not_kept, bool show_secrets,
                             nlohmann::json& differences) {
    // Expects the form's differences to be in the array already: a place whose field is listed
    // there is skipped, so it is not reported twice.
    for (const form::NotKept& place : not_kept) {
        const form::FormField* field = place.place.field;
        const bool shown =
            field && std::any_of(differences.begin(), differences.end(),
                                 [&](const nlohmann::json& difference) { return difference["key"] == field->key; });
        if (shown) continue;
        // A place no field shows is hidden too: nothing says it is no secret.
        const bool secret = (!field || field->secret) && !show_secrets;
        // A place without a record field is named by its index, so the difference is still
        // reported.
        differences.push_back(
            {{"key", place.place.record ? std::string(place.place.record->name) : std::to_string(place.index)},
             {"expected", secret ? "(hidden)" : form::shown_text(place.expected)},
             {"actual", secret ? "(hidden)" : form::shown_text(place.actual)}});
    }
}

}  // namespace

form::FormValues form_of(const network_settings& net, const monitor_settings& mon) {
    form::FormValues form;
    form::fill_form(form, mon, net);
    return form;
}

void report_changes(Output& out, const form::FormValues& before, const form::FormValues& after, bool show_secrets) {
    nlohmann::json changed = nlohmann::json::array();
    nlohmann::json changes = nlohmann::json::array();
    for (const std::string& key : differing_keys(before, after)) {
        changed.push_back(key);
        std::string old_text = *setting_text(before, key);
        std::string new_text = *setting_text(after, key);
        // Both texts are replaced before the line and the JSON are built, so neither shows the
        // value; that the key changed is still told, as "(hidden) -> (hidden)".
        if (is_secret_key(key) && !show_secrets) old_text = new_text = "(hidden)";
        out.line("  " + key + ": " + old_text + " -> " + new_text);
        changes.push_back({{"key", key}, {"from", old_text}, {"to", new_text}});
    }
    // Set even when nothing differs, so a script finds empty arrays rather than missing members.
    out.result()["changed"] = changed;
    out.result()["changes"] = changes;
}

void check_read_back(ModuleSession& module, const network_settings& net, const monitor_settings& mon, bool show_secrets,
                     Output& out) {
    network_settings net_back;
    monitor_settings mon_back;
    module.read_settings(net_back, mon_back);
    // Both sides are forms filled from records, so they are worded alike and a difference comes
    // from the stored values, not from how someone typed them.
    const form::FormValues expected = form_of(net, mon);
    const form::FormValues read_back = form_of(net_back, mon_back);
    nlohmann::json differences = nlohmann::json::array();
    for (const std::string& key : differing_keys(expected, read_back)) {
        const bool secret = is_secret_key(key) && !show_secrets;
        differences.push_back({{"key", key},
                               {"expected", secret ? "(hidden)" : *setting_text(expected, key)},
                               {"actual", secret ? "(hidden)" : *setting_text(read_back, key)}});
    }
    // The same comparison as the window's save ends with.
    add_unshown_differences(form::not_kept(net, mon, net_back, mon_back), show_secrets, differences);
    // Printed from the JSON entries, where secrets are already replaced, so no second check is
    // needed here.
    for (const nlohmann::json& difference : differences) {
        out.line("  read back " + difference["key"].get<std::string>() + ": " +
                 difference["actual"].get<std::string>() + " (written " + difference["expected"].get<std::string>() +
                 ")");
    }
    // Stored before the throw below, so the result holds the differences when the check fails too.
    out.result()["readback"] = {{"matches", differences.empty()}, {"differences", differences}};
    if (!differences.empty()) {
        throw Failure{ExitStatus::write, {"The module reads back other settings than were written.\n"}};
    }
    out.line("Written and read back.");
}

}  // namespace ovrel::cli
