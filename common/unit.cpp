/*
 * Stores a serial number of the right length and resets the identity to its defaults.
 */
#include "common/unit.h"

#include "common/diagnostics.h"

namespace ovrel {

void Unit::setSerial(const std::string& serial) {
    std::string stripped = serial;
    // Strips every trailing line end: "1234567890\r\n" leaves 10 characters and passes.
    while (!stripped.empty() && (stripped.back() == '\r' || stripped.back() == '\n')) {
        stripped.pop_back();
    }
    if (stripped.size() != 10) {
        diag("Invalid length");
        return;
    }
    serial_no = stripped;
}

void Unit::resetUnit() {
    mac_address.clear();
    serial_no.clear();
    unit_type = default_type;
}

}  // namespace ovrel
