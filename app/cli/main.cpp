// ovrel-cli: the window's workflows from a terminal, for production lines,
// support desks and scripts.
#include "app/cli/command_line.h"
#include "app/cli/commands.h"
#include "app/cli/output.h"
#include "app/cli/uninterruptible.h"
#include "common/diagnostics.h"
#include "platform/core_dumps.h"
#include "ovrel/build_settings.h"
#include "platform/signals.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ovrel::cli;

using Runner = void (*)(const Invocation&, Output&);

Runner runner_for(const std::string& command) {
    if (command == "ports") return run_ports;
    if (command == "read") return run_read;
    if (command == "write") return run_write;
    if (command == "download") return run_download;
    if (command == "update") return run_update;
    if (command == "provision") return run_provision;
    if (command == "request-cert") return run_request_cert;
    if (command == "snapshots") return run_snapshots;
    if (command == "restore") return run_restore;
    if (command == "station") return run_station;
    if (command == "history") return run_history;
    return nullptr;
}

bool wants_json(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--json") return true;
    }
    return false;
}

}  // namespace

// Whatever escapes (no memory, a stream that throws) still ends with the
// program's own status, not with std::terminate's abort.
int main(int argc, char** argv) try {
    // The account password and the device's key pass through this process.
    ovrel::platform::keep_out_of_core_dumps();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // From here on a signal to end the program waits for a write to the
    // module to end, and takes the working folders with it.
    std::optional<ovrel::platform::EndRequestWatch> end_requests;
    try {
        end_requests.emplace(on_end_request);
    } catch (const std::exception&) {
        Output out(wants_json(args), std::cout, std::cerr);
        return out.fail(Failure{ExitStatus::internal, {"Cannot watch for requests to end the program.\n"}});
    }
    auto parsed = parse_command_line(args);
    if (auto* failure = std::get_if<Failure>(&parsed)) {
        Output out(wants_json(args), std::cout, std::cerr);
        failure->messages.push_back("Try ovrel-cli --help.\n");
        return out.fail(*failure);
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    if (invocation.version) {
        std::cout << "ovrel-cli " << ovrel::build_settings::program_version << '\n';
        return 0;
    }
    if (invocation.help) {
        const CommandSpec* command = find_command(invocation.command);
        std::cout << (command ? command_help(*command) : program_help());
        return 0;
    }
    if (invocation.command.empty()) {
        // A bare call is answered with the help, as an error's explanation.
        if (!invocation.json) std::cerr << program_help();
        Output out(invocation.json, std::cout, std::cerr);
        Failure no_command{ExitStatus::usage, {}};
        if (invocation.json) no_command.messages.emplace_back("no command given; see ovrel-cli --help\n");
        return out.fail(no_command);
    }

    // Standard output carries the results; the program's diagnostic lines go
    // to standard error when asked for.
    ovrel::set_diagnostics_output(invocation.verbose ? ovrel::DiagnosticsOutput::standard_error
                                                     : ovrel::DiagnosticsOutput::history_only);
    Output out(invocation.json, std::cout, std::cerr);
    try {
        runner_for(invocation.command)(invocation, out);
        return out.succeed();
    } catch (const Failure& failure) {
        return out.fail(failure);
    } catch (const std::exception&) {
        // No exception text: it may carry request details.
        return out.fail(Failure{ExitStatus::internal, {"An unexpected failure ended the command.\n"}});
    }
} catch (...) {
    return static_cast<int>(ExitStatus::internal);
}
