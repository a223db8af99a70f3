/*
 * Sets the flag by a read and a write that keeps the other bits, returning the word as read.
 */
#include "platform/low_latency.h"

namespace ovrel::platform {

std::optional<int> ask_low_latency(const SerialFlagsAccess& driver) {
    int before = 0;
    if (!driver.read(before) || (before & low_latency_flag) != 0) {
        return std::nullopt;
    }
    if (!driver.write(before | low_latency_flag)) {
        return std::nullopt;
    }
    return before;
}

}  // namespace ovrel::platform
