/*
 * Turns the times at which bytes leave the wire into the times at which they reach the host, in
 * one pass over the arrivals. Held bytes go out when a tick passes or a packet fills, and either
 * event becomes the start from which later ticks are counted.
 */
#include "tools/virtual_loader/usb_adapter.h"

#include <algorithm>

namespace ovrel::tools {

std::vector<AdapterDelivery> adapter_deliveries(const UsbAdapter& adapter,
                                                const std::vector<std::chrono::nanoseconds>& arrivals) {
    std::vector<AdapterDelivery> out;
    if (!adapter.on()) {
        // Bytes that arrive together go to the host together.
        for (const auto at : arrivals) {
            if (!out.empty() && out.back().at == at) {
                ++out.back().bytes;
            } else {
                out.push_back({at, 1});
            }
        }
        return out;
    }
    // A packet size of 0 would never equal the count of held bytes, so it is taken as 1.
    const std::size_t packet = std::max<std::size_t>(adapter.packet, 1);
    std::chrono::nanoseconds timer_start{};  // the last packet sent
    // The first tick strictly after `at`.
    const auto next_tick = [&](std::chrono::nanoseconds at) {
        // With 16 ms latency and a timer started at 0, a byte at 20 ms gives (1 + 1) * 16 = 32 ms,
        // and so does one at exactly 16 ms.
        return timer_start + ((at - timer_start) / adapter.latency + 1) * adapter.latency;
    };
    std::size_t held = 0;
    std::chrono::nanoseconds first_held{};
    for (const auto at : arrivals) {
        if (held > 0 && at >= next_tick(first_held)) {
            timer_start = next_tick(first_held);
            out.push_back({timer_start, held});
            held = 0;
        }
        if (held == 0) {
            first_held = at;
        }
        if (++held == packet) {
            timer_start = at;
            out.push_back({at, held});
            held = 0;
        }
    }
    if (held > 0) {
        // No later byte can fill the packet, so the rest leaves at its tick.
        out.push_back({next_tick(first_held), held});
    }
    return out;
}

}  // namespace ovrel::tools
