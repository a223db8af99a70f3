/*
 * Builds the failure for a port that will not open, adding the cause as its own line when one is
 * found.
 */
#include "app/cli/port_failure.h"

#include "app/workflow/machine_messages.h"
#include "platform/serial_port.h"

namespace ovrel::cli {

Failure port_failure(const std::string& port) {
    Failure failure{ExitStatus::port, {machine_messages::could_not_connect}};
    if (const auto cause = platform::why_open_fails(port)) failure.messages.push_back(*cause + "\n");
    return failure;
}

}  // namespace ovrel::cli
