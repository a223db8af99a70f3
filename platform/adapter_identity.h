#pragma once

#include "platform/port_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace ovrel::platform {

// The USB identity of the adapter behind a port, as the record of operations
// keeps it; each field empty where the system does not say (a port on the
// board, a pseudo-terminal, an adapter without a serial number).
struct AdapterIdentity {
    std::string vendor_id;   // "0403"
    std::string product_id;  // "6001"
    std::string serial;      // "A10K3XYZ"
};

// The identity a port list's hardware id gives ("USB VID:PID=0403:6001
// SER=A10K3XYZ LOCATION=1-1.2"); empty fields for any other text.
AdapterIdentity adapter_identity(std::string_view hardware_id);

// The identity of the adapter of `device` among `ports`.
AdapterIdentity adapter_of(const std::string& device, const std::vector<PortInfo>& ports);

}  // namespace ovrel::platform
