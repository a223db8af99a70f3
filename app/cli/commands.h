#pragma once

#include "app/cli/command_line.h"
#include "app/cli/output.h"

namespace ovrel::cli {

// The commands. Each reports through `out` and throws Failure when it cannot
// do what was asked; what it already did is in `out`'s result.
void run_ports(const Invocation& invocation, Output& out);
void run_read(const Invocation& invocation, Output& out);
void run_write(const Invocation& invocation, Output& out);
void run_download(const Invocation& invocation, Output& out);
void run_update(const Invocation& invocation, Output& out);
void run_provision(const Invocation& invocation, Output& out);
void run_request_cert(const Invocation& invocation, Output& out);
void run_snapshots(const Invocation& invocation, Output& out);
void run_restore(const Invocation& invocation, Output& out);
void run_station(const Invocation& invocation, Output& out);
void run_history(const Invocation& invocation, Output& out);

// The value of an option a command cannot do without; Failure(usage) when missing.
std::string required(const Invocation& invocation, std::string_view option);

}  // namespace ovrel::cli
