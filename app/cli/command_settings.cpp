// read and write: the module's settings as the window's form shows them.
#include "app/cli/commands.h"

#include "app/cli/command_record.h"
#include "app/cli/json_file.h"
#include "app/cli/module_session.h"
#include "app/cli/settings_keys.h"
#include "app/cli/settings_report.h"
#include "app/cli/snapshot_keeping.h"
#include "app/cli/uninterruptible.h"
#include "app/form/form_fields.h"
#include "app/form/profile.h"
#include "app/form/kept_fields.h"
#include "app/form/shown_text.h"
#include "platform/console.h"

#include <algorithm>

namespace ovrel::cli {

namespace {

constexpr const char* hidden = "(hidden; --show-secrets shows it)";

void print_settings(Output& out, const form::FormValues& form, bool show_secrets) {
    for (const std::string& key : setting_keys()) {
        std::string text = *setting_text(form, key);
        if (is_secret_key(key) && !show_secrets) text = hidden;
        std::string name = key;
        name.resize(std::max<std::size_t>(name.size() + 2, 22), ' ');
        out.line("  " + name + text);
    }
}

void report_readout(Output& out, const ModuleReadout& readout, const form::FormValues& form, bool show_secrets) {
    out.line("Firmware        " + readout.firmware);
    out.line("MAC address     " + readout.unit.mac_address);
    out.line("Serial number   " + readout.unit.serial_no);
    out.line("Settings");
    print_settings(out, form, show_secrets);
    nlohmann::json& result = out.result();
    result["firmware"] = readout.firmware;
    result["mac_address"] = readout.unit.mac_address;
    result["serial_no"] = readout.unit.serial_no;
    result["settings"] = settings_json(form, show_secrets);
}

// The settings the command line asks for: the file's object, then each
// --set in order.
struct SettingsEdits {
    nlohmann::json file_settings = nlohmann::json::object();
    std::vector<std::pair<std::string, std::string>> assignments;
};

// The edits over `form`; the reason when one of them cannot be used.
std::optional<std::string> apply_edits(const SettingsEdits& edits, form::FormValues& form) {
    if (auto reason = set_settings(form, edits.file_settings)) return reason;
    for (const auto& [key, text] : edits.assignments) {
        if (auto reason = set_setting(form, key, text)) return reason;
    }
    return std::nullopt;
}

// The receiver password, typed at the terminal without echo.
std::string typed_receiver_password() {
    if (const auto typed = platform::read_secret_line("Receiver password: ")) return *typed;
    throw Failure{ExitStatus::usage, {"No terminal to ask for the receiver password on: put it in the --from file.\n"}};
}

// Reads the edits once, before the module is touched, and refuses any that
// could not be applied to whatever the module holds.
SettingsEdits read_edits(const Invocation& invocation) {
    if (invocation.has("--from") == invocation.has("--set")) {
        throw Failure{ExitStatus::usage,
                      {"give either --from FILE.json or --set KEY=VALUE (see ovrel-cli write --help)\n"}};
    }
    SettingsEdits edits;
    if (const auto file = invocation.value("--from")) {
        nlohmann::json document = read_json_file(*file);
        if (form::names_a_format(document)) {
            // A profile the window exported.
            nlohmann::json settings;
            if (auto reason = form::profile_settings(document, settings)) {
                throw Failure{ExitStatus::usage, {*file + ": " + *reason + "\n"}};
            }
            document = std::move(settings);
        } else if (document.is_object() && document.contains("settings")) {
            // The whole output of read --json is taken as well as its settings alone.
            document = document["settings"];
        }
        edits.file_settings = std::move(document);
    }
    const std::string secret = secret_key();
    for (const std::string& assignment : invocation.all("--set")) {
        if (assignment == secret) {
            edits.assignments.emplace_back(secret, typed_receiver_password());
            continue;
        }
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            throw Failure{ExitStatus::usage, {"--set takes KEY=VALUE, not \"" + assignment + "\"\n"}};
        }
        if (assignment.substr(0, equals) == secret) {
            // Every user of the machine can read a command line while it runs.
            throw Failure{ExitStatus::usage,
                          {"The receiver password is never taken on the command line: give --set " + secret +
                           " without a value to type it, or put it in the --from file.\n"}};
        }
        edits.assignments.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    // Whether a key or value can be used does not depend on the form's values.
    form::FormValues blank;
    if (const auto reason = apply_edits(edits, blank)) throw Failure{ExitStatus::usage, {*reason + "\n"}};
    return edits;
}

// Whether any key in `keys` is the one that shows a place of a string.
bool names_place(const std::vector<std::string>& keys, const form::StringPlace& place) {
    return place.field && std::find(keys.begin(), keys.end(), place.field->key) != keys.end();
}

// The record fields that a save would send otherwise than they were read
// although no key that shows them was asked to change: a save must not erase
// or rewrite what the installer did not touch.
template <class Record>
void add_unasked_changes(const Record& read, const Record& saved, form::FieldGroup group,
                         const std::vector<std::string>& asked, std::vector<std::string>& changed) {
    const std::vector<form::StringPlace> places = form::string_places(group);
    const std::vector<std::string> before = comma_ended_fields(read.get_string(), places.size());
    const std::vector<std::string> after = comma_ended_fields(saved.get_string(), places.size());
    for (std::size_t i = 0; i < places.size() && i < before.size() && i < after.size(); ++i) {
        if (before[i] == after[i] || names_place(asked, places[i])) continue;
        changed.push_back(places[i].record ? std::string(places[i].record->name) : std::to_string(i));
    }
}

// The rest of write once its edits are known: the read-out, the checks, the
// save and its read-back.
void write_settings(const std::string& port, const SettingsEdits& edits, bool dry_run, bool show_secrets,
                    CommandSnapshots& snapshots, CommandRecord& record, Output& out) {
    ModuleSession module(port);
    out.result()["port"] = module.port();
    out.result()["dry_run"] = dry_run;
    out.result()["written"] = false;
    ModuleReadout readout = module.read_all();
    record.learned(module.as_read());
    record.never_keep(readout.mon.monitor_pass);
    snapshots.keep(module, SnapshotReason::read_out);
    const form::FormValues before = form_of(readout.net, readout.mon);
    form::FormValues wanted = before;
    if (const auto reason = apply_edits(edits, wanted)) throw Failure{ExitStatus::usage, {*reason + "\n"}};
    // As the form would show what was asked for (an escape in either case of
    // hex digits is the same byte).
    wanted = form::shown_form(form::typed_form(wanted));
    record.never_keep(wanted.monitorPass);
    // The window's Save config, message for message.
    std::vector<std::string> said;
    const form::SavePlan plan =
        form::plan_save(wanted, readout.net, readout.mon, [&](const std::string& text) { said.push_back(text); });
    if (!plan.save && (plan.network_changed || plan.monitoring_changed)) {
        said.push_back("Nothing was written.\n");
        throw Failure{ExitStatus::refused, said};
    }
    for (const std::string& text : said) out.message(text);
    if (!plan.network_changed && !plan.monitoring_changed) {
        out.result()["changed"] = nlohmann::json::array();
        const std::string nothing = "Nothing to write: the module already holds these settings.\n";
        record.done(module.as_read(), readout.firmware, nothing);
        out.message(nothing);
        return;
    }

    network_settings net = readout.net;
    monitor_settings mon = readout.mon;
    form::commit(plan, net, mon);
    const form::FormValues expected = form_of(net, mon);
    // A value the save would not store as asked (a monitoring field while
    // monitoring is off, say) is refused rather than dropped in silence.
    const std::vector<std::string> asked = differing_keys(before, wanted);
    std::vector<std::string> not_taken;
    for (const std::string& key : differing_keys(wanted, expected)) {
        if (std::find(asked.begin(), asked.end(), key) != asked.end()) not_taken.push_back(key);
    }
    if (!not_taken.empty()) {
        Failure refused{ExitStatus::refused, {}};
        for (const std::string& key : not_taken) {
            refused.messages.push_back(key + " would not be stored as given" +
                                       (is_secret_key(key) && !show_secrets
                                            ? std::string()
                                            : " (the module would hold \"" + *setting_text(expected, key) + "\")") +
                                       ".\n");
        }
        refused.messages.push_back("Nothing was written.\n");
        throw refused;
    }
    std::vector<std::string> unasked;
    add_unasked_changes(readout.net, net, form::FieldGroup::network, asked, unasked);
    add_unasked_changes(readout.mon, mon, form::FieldGroup::monitoring, asked, unasked);
    if (!unasked.empty()) {
        Failure refused{ExitStatus::refused, {}};
        for (const std::string& name : unasked) {
            refused.messages.push_back(name + " would change though no setting that shows it was given.\n");
        }
        refused.messages.push_back("Nothing was written.\n");
        throw refused;
    }
    out.line(dry_run ? "Would write:" : "Writing:");
    report_changes(out, before, expected, show_secrets);
    if (dry_run) {
        record.done(module.as_read(), readout.firmware);
        return;
    }

    {
        Uninterruptible whole_save;
        module.write_settings(net, mon, [&] { snapshots.keep(module, SnapshotReason::before_save); });
    }
    out.result()["written"] = true;

    check_read_back(module, net, mon, show_secrets, out);
    record.done(module.as_read(), readout.firmware, "Written and read back.\n");
}

}  // namespace

void run_read(const Invocation& invocation, Output& out) {
    const bool show_secrets = invocation.has("--show-secrets");
    const std::string port = required(invocation, "--port");
    CommandSnapshots snapshots(out);
    CommandRecord record(snapshots, store::Operation::read_out, port);
    record.run([&] {
        ModuleSession module(port);
        out.result()["port"] = module.port();
        const ModuleReadout readout = module.read_all();
        snapshots.keep(module, SnapshotReason::read_out);
        record.done(module.as_read(), readout.firmware);
        report_readout(out, readout, form_of(readout.net, readout.mon), show_secrets);
    });
}

void run_write(const Invocation& invocation, Output& out) {
    const bool show_secrets = invocation.has("--show-secrets");
    const bool dry_run = invocation.has("--dry-run");
    const std::string port = required(invocation, "--port");
    const SettingsEdits edits = read_edits(invocation);

    // A dry run only reads the module.
    CommandSnapshots snapshots(out);
    CommandRecord record(snapshots, dry_run ? store::Operation::read_out : store::Operation::save, port);
    record.run([&] { write_settings(port, edits, dry_run, show_secrets, snapshots, record, out); });
}

}  // namespace ovrel::cli
