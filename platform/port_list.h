#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::platform {

// A serial port present on this machine. Fields the system cannot tell are "n/a".
struct PortInfo {
    std::string device;       // name to open, e.g. "/dev/ttyUSB0" or "COM3"
    std::string description;  // human readable, e.g. the USB product name
    std::string hardware_id;  // e.g. "USB VID:PID=0403:6001 SER=A12345"
    // When the port appeared: on Linux the change time of its device node,
    // or of the link to it when that is later (udev makes both when the
    // adapter is plugged in). Unknown on Windows.
    std::optional<std::chrono::system_clock::time_point> appeared{};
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

// The same, with the ports under `directory` in place of those under /dev.
std::vector<PortInfo> list_ports_in(const std::string& directory, PseudoTerminals pseudo_terminals);
#endif

// When the system would refuse this user to open `device` for lack of
// rights: what went wrong and how to fix it. Nothing when the port may be
// opened, is not there, or the rights cannot be told without opening it.
// Tries to open the port only when the rights say it would be refused, so a
// port in use or a cable's control lines are left alone. On Windows always nothing: COM
// ports are open to every user.
std::optional<std::string> missing_rights(const std::string& device);

}  // namespace ovrel::platform
