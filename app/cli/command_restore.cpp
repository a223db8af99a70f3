// restore: a module's settings back as one of its snapshots holds them.
#include "app/cli/commands.h"

#include "app/cli/command_record.h"
#include "app/cli/module_session.h"
#include "app/cli/settings_report.h"
#include "app/cli/snapshot_keeping.h"
#include "app/cli/uninterruptible.h"
#include "app/form/restore.h"
#include "app/store/snapshots.h"
#include "common/trimmed.h"

#include <algorithm>
#include <charconv>

namespace ovrel::cli {

namespace {

// The whole text must be a number above zero. from_chars stops at the first character that does
// not fit, so "12a" gives 12 with the end short of the text and is refused, as are "", "0", "-3",
// "+5" and a number too large for 64 bits.
std::int64_t snapshot_id(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) {
        throw Failure{ExitStatus::usage,
                      {"--snapshot takes the number ovrel-cli snapshots shows, not \"" + text + "\"\n"}};
    }
    return id;
}

std::vector<store::StoredSnapshot> module_snapshots(const std::string& serial, Output& out) {
    store::LocalStore local(store::LocalStore::default_folder());
    // The snapshot kept of the read-out went through the store already, and
    // told why it could not be opened: that is not said twice.
    const auto cannot_look_up = [&out](const std::string& message) {
        return Failure{
            ExitStatus::file,
            {out.said_aside(message) ? "Nothing restored: the snapshots kept on this computer cannot be read.\n"
                                     : message}};
    };
    // A store that cannot be opened ends the command, as there is nothing to choose from. A
    // message left by the listing ends it only if the store has become unusable; otherwise it is
    // passed on aside and the list still counts.
    if (!local.usable()) throw cannot_look_up(local.take_message());
    std::vector<store::StoredSnapshot> found = store::list_snapshots(local, serial);
    if (local.has_message()) {
        const std::string message = local.take_message();
        if (!local.usable()) throw cannot_look_up(message);
        out.aside(message);
    }
    return found;
}

// Whether both strings are whole settings strings: only then can they go
// back to the module as they were.
bool whole_strings(const Snapshot& snapshot) {
    // Both strings are needed, since a restore writes the network and the monitoring settings
    // together. Trimming serves the count of fields only and leaves the snapshot as it is.
    return has_fields(trimmed(snapshot.network_string), network_string_fields) &&
           has_fields(trimmed(snapshot.monitoring_string), monitor_string_fields);
}

// The rest of restore once its command line is known.
void restore_settings(const std::string& port, std::optional<std::int64_t> asked_id, bool dry_run, bool show_secrets,
                      CommandSnapshots& snapshots, CommandRecord& record, Output& out) {
    ModuleSession module(port);
    out.result()["port"] = module.port();
    out.result()["dry_run"] = dry_run;
    // Set before the module is read, so that a run that stops early still reports that nothing was
    // written.
    out.result()["written"] = false;
    const ModuleReadout readout = module.read_all();
    record.learned(module.as_read());
    // Told to the record before the steps below can end it with a message, because kept() hides
    // only the secrets it knows by then.
    record.never_keep(readout.mon.monitor_pass);
    // Kept before the list is read, so the list may hold the present settings too; the search for
    // a snapshot that differs passes over them.
    snapshots.keep(module, SnapshotReason::read_out);
    const std::string& serial = module.as_read().serial_read;
    out.result()["serial_no"] = serial;

    const std::vector<store::StoredSnapshot> kept = module_snapshots(serial, out);
    auto chosen = kept.end();
    if (asked_id) {
        const std::int64_t wanted = *asked_id;
        // Only this module's own list is searched, so the number of another module's snapshot is
        // turned down here and its settings cannot be written to this one.
        chosen = std::find_if(kept.begin(), kept.end(), [wanted](const auto& stored) { return stored.id == wanted; });
        if (chosen == kept.end()) {
            throw Failure{ExitStatus::usage,
                          {"Snapshot " + std::to_string(*asked_id) + " is not one of module " + serial +
                           " (see ovrel-cli snapshots --port " + port + ").\nNothing was written.\n"}};
        }
    } else {
        // The newest that holds anything other than the module holds now.
        chosen = std::find_if(kept.begin(), kept.end(), [&](const auto& stored) {
            // Takes the first match, so it relies on the list being newest first. If snapshots 9
            // and 8 hold what the module holds and 7 differs, 7 is chosen.
            return !form::restore_differences(stored.snapshot, readout.net, readout.mon).empty();
        });
        if (chosen == kept.end()) {
            out.result()["changed"] = nlohmann::json::array();
            const std::string nothing = kept.empty() ? "No snapshots of " + serial + " are kept on this computer.\n"
                                                     : "Nothing to restore: module " + serial +
                                                           " holds the settings of every snapshot kept of it.\n";
            // Finding nothing to restore is a success: the record ends as done, not as a failure.
            // The return also keeps the end iterator from being dereferenced below.
            record.done(module.as_read(), readout.firmware, nothing);
            out.message(nothing);
            return;
        }
    }
    const store::StoredSnapshot& stored = *chosen;
    out.result()["snapshot"] = {
        {"id", stored.id}, {"taken_at", stored.taken_at}, {"why", stored.why}, {"firmware", stored.snapshot.firmware}};
    out.line("Snapshot " + std::to_string(stored.id) + "  " + stored.taken_at + "  " + stored.why + "  " +
             stored.snapshot.firmware);
    // Applies to a snapshot found by the search as well as to one asked for by number. The command
    // stops here and does not go on to an older one.
    if (!whole_strings(stored.snapshot)) {
        throw Failure{ExitStatus::refused,
                      {"Snapshot " + std::to_string(stored.id) +
                       " does not hold whole settings strings.\nNothing was written.\n"}};
    }

    const form::SnapshotRecords then = form::records_of(stored.snapshot);
    // Empty only for a snapshot asked for by number: the search above has already required a
    // difference against this same read-out.
    const std::vector<std::string> labels = form::restore_differences(stored.snapshot, readout.net, readout.mon);
    out.result()["settings"] = labels;
    if (labels.empty()) {
        out.result()["changed"] = nlohmann::json::array();
        const std::string nothing = "Nothing to write: the module already holds these settings.\n";
        record.done(module.as_read(), readout.firmware, nothing);
        out.message(nothing);
        return;
    }

    // The window's Save config of the snapshot's settings, message for
    // message: what the form would refuse is not written here either.
    std::vector<std::string> said;
    // The messages are collected, not shown at once, so that a refusal can carry them in its
    // Failure, which also puts them in the record. Without a refusal they are shown just below.
    const form::SavePlan plan = form::plan_save(form_of(then.net, then.mon), readout.net, readout.mon,
                                                [&](const std::string& text) { said.push_back(text); });
    // A plan that does not save is a refusal only if it sees a change. Where it sees none although
    // the labels above differ, the command goes on and writes the snapshot's strings.
    if (!plan.save && (plan.network_changed || plan.monitoring_changed)) {
        said.push_back("Nothing was written.\n");
        throw Failure{ExitStatus::refused, said};
    }
    for (const std::string& text : said) out.message(text);

    out.line(dry_run ? "Would write:" : "Writing:");
    report_changes(out, form_of(readout.net, readout.mon), form_of(then.net, then.mon), show_secrets);
    std::string named;
    for (const std::string& label : labels) named += (named.empty() ? "" : ", ") + label;
    out.line("Settings that differ: " + named);
    // The dry run leaves only after the checks above, so it meets the same refusals as a real
    // restore, and "written" stays false.
    if (dry_run) {
        record.done(module.as_read(), readout.firmware);
        return;
    }

    {
        // The snapshot's strings as they were, byte for byte.
        Uninterruptible whole_save;
        // The callback keeps a before_save snapshot, so that the settings about to be replaced can
        // be restored in their turn; write_settings is given it to run as part of the save. The
        // guard covers this block only, not the reading back that follows.
        module.write_settings(then.net, then.mon, [&] { snapshots.keep(module, SnapshotReason::before_save); });
    }
    // Set once the write has returned and before the check, so that a read-back that fails still
    // reports that the module was written to.
    out.result()["written"] = true;
    check_read_back(module, then.net, then.mon, show_secrets, out);
    record.done(module.as_read(), readout.firmware, "Written and read back.\n");
}

}  // namespace

void run_restore(const Invocation& invocation, Output& out) {
    const bool show_secrets = invocation.has("--show-secrets");
    const bool dry_run = invocation.has("--dry-run");
    const std::string port = required(invocation, "--port");
    std::optional<std::int64_t> asked_id;
    // Read before the record is begun, like the port: a mistyped number or a missing port ends the
    // command without leaving a record and without touching the module.
    if (const auto text = invocation.value("--snapshot")) asked_id = snapshot_id(*text);

    // A dry run only reads the module.
    CommandSnapshots snapshots(out);
    // Declared after snapshots because it writes through that store; being destroyed in reverse
    // order, the record can still be ended in its destructor while the store exists.
    CommandRecord record(snapshots, dry_run ? store::Operation::read_out : store::Operation::restore, port);
    record.run([&] { restore_settings(port, asked_id, dry_run, show_secrets, snapshots, record, out); });
}

}  // namespace ovrel::cli
