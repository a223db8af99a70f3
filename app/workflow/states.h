#pragma once

#include <string_view>

namespace ovrel {

// The device state machine's states. The numbers are fixed; members without a
// step in the machine are reserved values that no operation ever sets. The
// names (bombOut, flashSegger, ...) are kept as the module's tools know them.
enum class states : int {
    bombOut = 0,
    idle = 1,
    requestFirmware = 2,
    flashSegger = 3,
    serialLoader = 4,
    serialFirmware = 5,
    connect = 6,
    setSerial = 7,
    provisionDevice = 8,
    setMac = 9,
    provisionDeviceFail = 10,
    requestCert = 11,
    sendCert = 12,
    sendKey = 13,
    getMac = 14,
    getFirmwareVersion = 15,
    getSerial = 16,
    getNetSettings = 17,
    getMonSettings = 18,
    changeSettings = 19,
    changeSettingsAck = 20,
    saveNetSettings = 21,
    saveMonSettings = 22,
    updateComplete = 23,
    notConnectedIdle = 24,
};

inline constexpr int states_count = 25;

// The member's name, as the state dump shows it; "unknown" for a value outside
// the enumeration.
std::string_view to_string(states state);

}  // namespace ovrel
