#pragma once

// The receive side of a USB serial adapter (FTDI style): bytes from the wire
// gather in the chip, which passes them to the PC when a USB packet's worth
// has gathered, or when its latency timer runs out after the first of them
// arrived. A short reply thus reaches the host up to the latency later than
// it left the wire.

#include <chrono>
#include <cstddef>
#include <vector>

namespace ovrel::tools {

struct UsbAdapter {
    // The chip's latency timer; zero: no adapter, bytes pass as they arrive.
    std::chrono::microseconds latency{0};
    // Bytes that make a full packet, passed on at once.
    std::size_t packet = 64;

    bool on() const { return latency.count() > 0; }
};

struct AdapterDelivery {
    std::chrono::nanoseconds at;  // when the bytes reach the host, from the same origin as the arrivals
    std::size_t bytes;            // how many, in order after those delivered before

    bool operator==(const AdapterDelivery&) const = default;
};

// When bytes that finished crossing the wire at `arrivals` (non-decreasing,
// from any origin) reach the host, as successive deliveries. A byte arriving
// exactly when the timer runs out misses that delivery and starts the next
// one's timer. Pure: no clock is read.
std::vector<AdapterDelivery> adapter_deliveries(const UsbAdapter& adapter,
                                                const std::vector<std::chrono::nanoseconds>& arrivals);

}  // namespace ovrel::tools
