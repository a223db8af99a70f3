#pragma once

// Turns the ids Windows gives a serial port's device into the hardware id the
// port list shows. Plain text work with no Windows calls, so that it is tested
// on every platform; the Win32 port list feeds it the ids converted to UTF-8.

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovrel::platform {

namespace windows_ids_detail {

inline bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The four hex digits after `key` ("VID_" or "PID_"), upper-cased; nothing
// when the key is missing or not followed by four hex digits.
inline std::optional<std::string> four_hex_after(std::string_view id, std::string_view key) {
    for (std::size_t at = 0; at + key.size() + 4 <= id.size(); ++at) {
        if (!starts_with_nocase(id.substr(at), key)) {
            continue;
        }
        std::string digits;
        for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
            const auto c = static_cast<unsigned char>(id[i]);
            if (!std::isxdigit(c)) {
                return std::nullopt;
            }
            digits.push_back(static_cast<char>(std::toupper(c)));
        }
        return digits;
    }
    return std::nullopt;
}

// The serial number inside a device instance id, when the device has one.
//   USB\VID_0403&PID_6001\A12345        -> A12345
//   USB\VID_2341&PID_8036&MI_00\6&3A5B&0&0000 -> none: Windows made the last
//     part up (it always contains '&') because the device reports no serial
//   FTDIBUS\VID_0403+PID_6001+A12345A\0000 -> A12345A: FTDI's own driver puts
//     the serial, with a port letter appended, into the middle part
inline std::string serial_in_instance_id(std::string_view instance_id) {
    const std::size_t first = instance_id.find('\\');
    if (first == std::string_view::npos) {
        return {};
    }
    if (starts_with_nocase(instance_id, "USB\\")) {
        const std::size_t last = instance_id.rfind('\\');
        if (last == first) {
            return {};
        }
        const std::string_view tail = instance_id.substr(last + 1);
        return tail.find('&') == std::string_view::npos ? std::string(tail) : std::string();
    }
    if (starts_with_nocase(instance_id, "FTDIBUS\\")) {
        std::string_view middle = instance_id.substr(first + 1);
        middle = middle.substr(0, middle.find('\\'));
        const std::size_t plus1 = middle.find('+');
        const std::size_t plus2 = plus1 == std::string_view::npos ? plus1 : middle.find('+', plus1 + 1);
        if (plus2 == std::string_view::npos) {
            return {};
        }
        return std::string(middle.substr(plus2 + 1));
    }
    return {};
}

}  // namespace windows_ids_detail

// hardware_id: the first of the device's hardware ids; instance_id: its device
// instance id. Either may be empty when Windows would not tell.
// USB adapters (also those on FTDI's own "FTDIBUS" driver) give
// "USB VID:PID=0403:6001 SER=A12345" (no SER when the device has no serial);
// other ports give the raw hardware id, or "n/a" when there is none.
inline std::string windows_hardware_id(std::string_view hardware_id, std::string_view instance_id) {
    using namespace windows_ids_detail;
    const auto is_usb = [](std::string_view id) {
        return starts_with_nocase(id, "USB\\") || starts_with_nocase(id, "FTDIBUS\\");
    };
    if (is_usb(instance_id) || is_usb(hardware_id)) {
        // The instance id holds VID and PID on both buses; the hardware id is
        // the fall-back when the instance id could not be read.
        auto vid = four_hex_after(instance_id, "VID_");
        auto pid = four_hex_after(instance_id, "PID_");
        if (!vid || !pid) {
            vid = four_hex_after(hardware_id, "VID_");
            pid = four_hex_after(hardware_id, "PID_");
        }
        if (vid && pid) {
            std::string text = "USB VID:PID=" + *vid + ":" + *pid;
            const std::string serial = serial_in_instance_id(instance_id);
            if (!serial.empty()) {
                text += " SER=" + serial;
            }
            return text;
        }
    }
    return hardware_id.empty() ? std::string("n/a") : std::string(hardware_id);
}

}  // namespace ovrel::platform
