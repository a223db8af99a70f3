// history: the record of every operation on a module made on this computer,
// from the local store, and its pruning.
#include "app/cli/commands.h"

#include "app/store/operation_records.h"
#include "app/store/operation_records_csv.h"

#include <string>

namespace ovrel::cli {

namespace {

// Every field is first stored as text under its column name; the numeric ones are then overwritten
// with typed values under the same keys.
nlohmann::json json_of(const store::OperationRecord& record) {
    nlohmann::json object = nlohmann::json::object();
    const std::vector<std::string>& names = store::record_field_names();
    const std::vector<std::string> fields = store::record_fields(record);
    // Names and values are paired by position, so the two lists must keep the same order and
    // length.
    for (std::size_t i = 0; i < names.size(); ++i) object[names[i]] = fields[i];
    // Numbers as numbers; a record that relates to no snapshot says null.
    object["id"] = record.id;
    object["duration_ms"] = record.duration_ms;
    // Both branches are wrapped as JSON because the two sides of the conditional need a common
    // type.
    object["snapshot_id"] = record.snapshot_id ? nlohmann::json(*record.snapshot_id) : nlohmann::json(nullptr);
    return object;
}

std::string line_of(const store::OperationRecord& record) {
    std::string line = std::to_string(record.id) + "  " + record.started_at + "  " +
                       std::string(store::operation_text(record.operation)) + "  " +
                       std::string(store::outcome_text(record.outcome)) + "  " + record.serial + "  " + record.mac +
                       "  " + record.firmware_before;
    // The second version appears only when it is known and differs: "1.0 -> 1.1" after an update,
    // plain "1.0" when nothing changed.
    if (!record.firmware_after.empty() && record.firmware_after != record.firmware_before) {
        line += " -> " + record.firmware_after;
    }
    return line + "  " + record.operator_name + "@" + record.host + "  " + record.port;
}

// An option that was not given comes back as empty text, which run_history reads as no pruning and
// passes on as the filter's unset start.
std::string checked_date(const Invocation& invocation, std::string_view option) {
    const auto value = invocation.value(option);
    if (!value) return {};
    if (!store::is_utc_date_or_time(*value)) {
        throw Failure{ExitStatus::usage,
                      {std::string(option) +
                       " takes a UTC date, 2026-12-01, or time, "
                       "2026-12-01T08:00:00Z, not \"" +
                       *value + "\"\n"}};
    }
    return *value;
}

// Wraps the store at its first use, so that one that did not open ends the command before any
// query runs.
store::LocalStore& usable(store::LocalStore& local) {
    if (!local.usable()) throw Failure{ExitStatus::file, {local.take_message()}};
    return local;
}

// A store that failed while it was used says so, as any other.
void check_after(store::LocalStore& local, Output& out) {
    // A message from a store that still works is only a remark beside the result; from one that no
    // longer works it ends the command.
    if (!local.has_message()) return;
    const std::string message = local.take_message();
    if (!local.usable()) throw Failure{ExitStatus::file, {message}};
    out.aside(message);
}

void prune(const std::string& before, Output& out) {
    store::LocalStore local(store::LocalStore::default_folder());
    const std::optional<std::int64_t> deleted = store::prune_before(usable(local), before);
    // Comes before the test of the count, so that the store's own explanation wins over the
    // general text below.
    check_after(local, out);
    if (!deleted) throw Failure{ExitStatus::file, {"The record could not be pruned.\n"}};
    out.result()["deleted"] = *deleted;
    out.message(std::to_string(*deleted) + " records started before " + before +
                " were deleted, with the snapshots taken before then.\n");
}

}  // namespace

void run_history(const Invocation& invocation, Output& out) {
    const bool csv = invocation.has("--csv");
    // Refused before the store is opened, like a malformed date in either of the date options.
    if (csv && out.json()) throw Failure{ExitStatus::usage, {"give either --json or --csv, not both\n"}};
    store::RecordFilter filter;
    filter.since = checked_date(invocation, "--since");
    if (const auto serial = invocation.value("--serial")) filter.serial_or_mac = *serial;
    const std::string prune_date = checked_date(invocation, "--prune-before");
    if (!prune_date.empty()) {
        // Filters are refused rather than ignored: with --serial the user could expect one
        // module's records to go, while pruning covers all modules. --json stays allowed, since
        // the count is also put in the result.
        if (csv || invocation.has("--serial") || invocation.has("--since")) {
            throw Failure{ExitStatus::usage, {"--prune-before takes the records of every module; it is given alone\n"}};
        }
        prune(prune_date, out);
        return;
    }

    store::LocalStore local(store::LocalStore::default_folder());
    const std::vector<store::OperationRecord> records = store::list_records(usable(local), filter);
    // Checked before anything is printed, so a store that failed during the query does not leave a
    // partial list that looks complete.
    check_after(local, out);
    if (csv) {
        out.data(store::records_csv(records));
        return;
    }
    if (out.json()) {
        // One object per line, for a script that reads a line at a time.
        std::string lines;
        for (const store::OperationRecord& record : records) {
            // The -1 keeps each object on one line. The replace handler puts a substitute
            // character where a text is not valid UTF-8; with the default handler dump() would
            // throw and one bad record would stop the whole list.
            lines += json_of(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        }
        out.data(lines);
        return;
    }
    // Only the text form says that the list is empty; with --json a script gets no lines at all.
    if (records.empty()) out.message("No operations are recorded on this computer.\n");
    for (const store::OperationRecord& record : records) {
        out.line(line_of(record));
        if (!record.message.empty()) out.message("    " + record.message);
    }
}

}  // namespace ovrel::cli
