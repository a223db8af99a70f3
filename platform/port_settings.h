#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovrel::platform {

enum class Parity { none, even, odd, mark, space };
enum class StopBits { one, one_point_five, two };

// The settings of a serial port as the port dialog edits them. The protocols
// open their ports with fixed parameters; of this record they use the name.
struct PortSettings {
    std::string port;  // empty until one is chosen
    // The chosen port's hardware id at the time it was chosen, so that a
    // later showing can tell whether the name still means that device; empty
    // when unknown.
    std::string port_hardware_id;
    int baudrate = 9600;
    int bytesize = 8;
    StopBits stopbits = StopBits::one;
    Parity parity = Parity::none;
    std::optional<double> timeout;  // read time-out in seconds; none = block
    bool rtscts = false;
    bool xonxoff = false;
};

// The standard choices offered to a person, in display order.
const std::vector<int>& standard_baudrates();
const std::vector<int>& standard_bytesizes();
const std::vector<StopBits>& standard_stopbits();
const std::vector<Parity>& standard_parities();

std::string display_name(Parity parity);      // "None", "Even", ...
std::string display_name(StopBits stopbits);  // "1", "1.5", "2"

}  // namespace ovrel::platform
