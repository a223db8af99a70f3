#pragma once

#include "common/serial_response.h"

#include <string>
#include <utility>

namespace ovrel {

// The kind of reply an exchange expects, one per command; named as the
// module's tools name it.
enum class serialMessageType : int {
    connect = 0,
    poll = 1,
    get_mac = 2,
    get_serial = 3,
    get_cert = 4,
    get_key = 5,
    get_net = 6,
    get_mon = 7,
    get_firmware = 8,
    set_mac = 9,
    set_serial = 10,
    set_cert = 11,
    set_key = 12,
    set_net = 13,
    set_mon = 14,
    disconnect = 15,
    boot = 16,
};

// A result together with the reply text; the text is empty unless ok.
using SerialReply = std::pair<serialResponse, std::string>;

// The seven get_ kinds: their reply is a line of data, not a token.
constexpr bool is_data_kind(serialMessageType kind) {
    switch (kind) {
    case serialMessageType::get_mac:
    case serialMessageType::get_serial:
    case serialMessageType::get_cert:
    case serialMessageType::get_key:
    case serialMessageType::get_net:
    case serialMessageType::get_mon:
    case serialMessageType::get_firmware: return true;
    default: return false;
    }
}

}  // namespace ovrel
