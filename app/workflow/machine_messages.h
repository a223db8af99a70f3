#pragma once

#include <string>

namespace ovrel::machine_messages {

// The machine's message boxes that more than one place must say alike.
inline const std::string could_not_connect = "Could not connect.\nplease check your serial cable.\n";
inline const std::string module_failure =
    "Failed to connect to the module.\nCheck your module connection and power the module on and off and try "
    "again.\nThis software is only for updating DI-Rudada 2.10 to OvrelCLoud.\n";
inline const std::string cloud_failure =
    "Failed to connect to OvrelCloud.\nCheck your internet connection and try again.\n";

}  // namespace ovrel::machine_messages
