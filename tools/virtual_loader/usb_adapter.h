#pragma once

// The receive side of a USB serial adapter (FTDI style): bytes from the wire
// gather in the chip, which passes them to the PC when a USB packet's worth
// has gathered, or when its latency timer runs out. The timer restarts each
// time the chip sends a packet, and a chip with nothing to send sends its two
// status bytes, so while the host reads the timer runs out every latency
// period from the last packet on. A short reply thus waits for the next tick:
// it reaches the host between nothing and the whole latency later than it
// left the wire.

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

// When bytes that finished crossing the wire at `arrivals` reach the host, as
// successive deliveries. The arrivals are non-decreasing and measured from a
// moment the chip sent a packet, so that its timer runs out at every whole
// latency from there until a full packet restarts it. A byte arriving exactly
// when the timer runs out misses that tick. Pure: no clock is read.
std::vector<AdapterDelivery> adapter_deliveries(const UsbAdapter& adapter,
                                                const std::vector<std::chrono::nanoseconds>& arrivals);

}  // namespace ovrel::tools
