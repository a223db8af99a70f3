#pragma once

#include <string>

namespace ovrel {

// The connected module's identity as read over the module link.
struct Unit {
    static constexpr const char* default_type = "qv-module";

    std::string mac_address;
    std::string serial_no;
    std::string unit_type = default_type;

    // Accepts the module's reply only when, without its line terminator, it is
    // exactly 10 characters long; otherwise keeps the old value and writes
    // "Invalid length". The reply normally ends with "\n" after the link's
    // newline translation, or with "\r" when CR and LF arrived in two reads, so
    // both line-end characters are stripped.
    void setSerial(const std::string& serial);
    void setMac(const std::string& mac) { mac_address = mac; }
    void resetUnit();
};

}  // namespace ovrel
