#pragma once

#include "common/unit.h"

#include <string>

namespace ovrel::machine_messages {

// The machine's message boxes that more than one place must say alike.
inline const std::string could_not_connect = "Could not connect.\nplease check your serial cable.\n";
inline const std::string module_failure =
    "Failed to connect to the module.\nCheck your module connection and power the module on and off and try "
    "again.\nThis software is only for updating DI-Rudada 2.10 to OvrelCLoud.\n";
inline const std::string cloud_failure =
    "Failed to connect to OvrelCloud.\nCheck your internet connection and try again.\n";

// A read-out step that got no answer.
inline const std::string no_firmware_version = "Failed to get Firmware version.\n";
inline const std::string no_mac = "Failed to get MAC.\n";
inline const std::string no_network_settings = "Failed to get Net config.\n";
inline const std::string no_monitoring_settings = "Failed to get Monitoring config.\n";
// A save whose string the module did not take.
inline const std::string network_not_saved = "Failed to set network settings.\n";
inline const std::string monitoring_not_saved = "Failed to set monitor settings.\n";
// What a save whose second string failed leaves in the module.
inline const std::string only_network_saved = "The network settings were written; the monitoring settings were not.\n";
// A save reads both strings again once they are written.
inline const std::string not_kept = "The module did not keep what was written:\n";
inline const std::string read_back_no_answer =
    "The settings were written, but the module did not answer when they were read back: whether it kept them "
    "could not be checked.\n";

// A save asks the module for its serial number again before it writes: the
// cable may have been moved to another module since the read-out, and that
// module must not be given this one's settings.
inline const std::string no_serial_number = "Failed to get Serial number.\n";
inline const std::string nothing_written = "Nothing was written.\n";
inline std::string another_module(const std::string& serial_read, const std::string& serial_now) {
    return "Another module is connected: serial " + serial_read + " was read, " + serial_now + " answers now.\n";
}

// What a finished update tells: the module's identity as read before the
// update and the version it now runs.
inline std::string update_complete(const Unit& unit, const std::string& version_name) {
    return "Update complete\nMAC: " + unit.mac_address + "\nSerial: " + unit.serial_no +
           "\nFW Version: " + version_name + "\n";
}

}  // namespace ovrel::machine_messages
