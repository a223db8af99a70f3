// snapshots: what this computer keeps of a module, from the local store.
#include "app/cli/commands.h"

#include "app/cli/module_session.h"
#include "app/store/snapshots.h"
#include "module_link/cfg.h"

#include <string>

namespace ovrel::cli {

namespace {

constexpr const char* hidden = "(hidden)";
// Where the receiver password stands among the monitoring string's fields.
constexpr std::size_t receiver_password_field = 14;

// The monitoring string with the receiver password replaced. A string whose
// fields cannot be told apart is hidden whole: the password could be
// anywhere in it.
std::string without_password(const std::string& monitoring) {
    std::string fields = monitoring;
    std::string line_end;
    while (!fields.empty() && (fields.back() == '\n' || fields.back() == '\r')) {
        line_end.insert(line_end.begin(), fields.back());
        fields.pop_back();
    }
    if (!has_fields(fields, monitor_string_fields)) return hidden;
    std::vector<std::string> parts = comma_ended_fields(fields, monitor_string_fields);
    parts[receiver_password_field] = hidden;
    std::string joined;
    for (const std::string& part : parts) joined += part + ",";
    return joined + line_end;
}

std::string serial_of(const Invocation& invocation) {
    if (invocation.has("--serial") == invocation.has("--port")) {
        throw Failure{ExitStatus::usage, {"give either --serial S or --port P (see ovrel-cli snapshots --help)\n"}};
    }
    if (const auto serial = invocation.value("--serial")) return *serial;
    ModuleSession module(*invocation.value("--port"));
    module.identity();
    return module.as_read().serial_read;
}

}  // namespace

void run_snapshots(const Invocation& invocation, Output& out) {
    const std::string serial = serial_of(invocation);
    const bool show_secrets = invocation.has("--show-secrets");
    store::LocalStore local(store::LocalStore::default_folder());
    if (!local.usable()) throw Failure{ExitStatus::file, {local.take_message()}};
    const std::vector<store::StoredSnapshot> found = store::list_snapshots(local, serial);
    // A store that failed while it was read says so, as any other.
    if (local.has_message()) {
        const std::string message = local.take_message();
        if (!local.usable()) throw Failure{ExitStatus::file, {message}};
        out.aside(message);
    }
    out.result()["serial_no"] = serial;
    nlohmann::json& listed = out.result()["snapshots"] = nlohmann::json::array();
    if (found.empty()) out.message("No snapshots of " + serial + " are kept on this computer.\n");
    for (const store::StoredSnapshot& stored : found) {
        const Snapshot& s = stored.snapshot;
        out.line(std::to_string(stored.id) + "  " + stored.taken_at + "  " + stored.why + "  " + stored.tool_version +
                 "  " + s.serial + "  " + s.mac + "  " + s.firmware);
        listed.push_back({{"id", stored.id},
                          {"taken_at", stored.taken_at},
                          {"why", stored.why},
                          {"tool_version", stored.tool_version},
                          {"serial_no", s.serial},
                          {"mac_address", s.mac},
                          {"firmware", s.firmware},
                          {"network", s.network_string},
                          {"monitoring", show_secrets ? s.monitoring_string : without_password(s.monitoring_string)}});
    }
}

}  // namespace ovrel::cli
