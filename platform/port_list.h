#pragma once

#include <string>
#include <vector>

namespace ovrel::platform {

// A serial port present on this machine. Fields the system cannot tell are "n/a".
struct PortInfo {
    std::string device;       // name to open, e.g. "/dev/ttyUSB0" or "COM3"
    std::string description;  // human readable, e.g. the USB product name
    std::string hardware_id;  // e.g. "USB VID:PID=0403:6001 SER=A12345"
};

// The ports present now, in no particular order.
std::vector<PortInfo> list_ports();

}  // namespace ovrel::platform
