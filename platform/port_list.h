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

// The ports present now, in no particular order. On Linux, free
// pseudo-terminals of the user are listed too only in builds for the demo
// and the tests (OVREL_LIST_PSEUDO_TERMINALS): they stand in for the module
// there, and on an installer's machine they would only bury the real cable.
std::vector<PortInfo> list_ports();

#ifndef _WIN32
enum class PseudoTerminals { left_out, listed };

// list_ports() with the pseudo-terminals chosen by the caller instead of the build.
std::vector<PortInfo> list_ports_with(PseudoTerminals pseudo_terminals);
#endif

}  // namespace ovrel::platform
