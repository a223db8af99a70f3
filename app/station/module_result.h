#pragma once

#include <string>

namespace ovrel::station {

// How one module went through the station.
struct ModuleResult {
    std::string port;
    std::string serial;  // as the module gave it; empty when it gave none
    std::string mac;
    std::string firmware;  // what it runs at the end
    double seconds = 0;    // from its first answer to its record
    bool passed = false;
    // Why it failed, as one short phrase ("already done", "transfer failed",
    // ...); empty for a PASS. Also what the record keeps as its message.
    std::string reason;
    // Whether it stopped answering (a pulled cable), which the record tells
    // apart from other failures.
    bool stopped_answering = false;
};

}  // namespace ovrel::station
