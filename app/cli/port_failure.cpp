#include "app/cli/port_failure.h"

#include "app/workflow/machine_messages.h"
#include "platform/serial_port.h"

#include <chrono>

namespace ovrel::cli {

Failure port_failure(const std::string& port) {
    Failure failure{ExitStatus::port, {machine_messages::could_not_connect}};
    const auto again = platform::SerialPort::open(port, 9600, std::chrono::milliseconds(0));
    if (!again.port) failure.messages.push_back(again.message + "\n");
    return failure;
}

}  // namespace ovrel::cli
