/*
 * Lists the computer's serial ports sorted by device, each as a tab-separated line and as an
 * object in the result, and gives the commands their shared check for options they cannot do
 * without.
 */
#include "app/cli/commands.h"

#include "platform/port_choice.h"

#include <algorithm>

namespace ovrel::cli {

// An option given with an empty value counts as missing, so a caller always gets text that is not
// empty.
std::string required(const Invocation& invocation, std::string_view option) {
    const auto value = invocation.value(option);
    if (!value || value->empty()) {
        throw Failure{ExitStatus::usage,
                      {std::string(option) + " is needed (see ovrel-cli " + invocation.command + " --help)\n"}};
    }
    return *value;
}

void run_ports(const Invocation&, Output& out) {
    std::vector<platform::PortInfo> ports = platform::list_ports();
    std::sort(ports.begin(), ports.end(), [](const platform::PortInfo& a, const platform::PortInfo& b) {
        return platform::port_name_less(a.device, b.device);
    });
    nlohmann::json list = nlohmann::json::array();
    for (const platform::PortInfo& port : ports) {
        list.push_back({{"device", port.device}, {"description", port.description}, {"hardware_id", port.hardware_id}});
        out.line(port.device + "\t" + port.description + "\t" + port.hardware_id);
    }
    if (ports.empty()) out.message("No serial port found.\n");
    // With no ports this is an empty array, not a missing key.
    out.result()["ports"] = list;
}

}  // namespace ovrel::cli
