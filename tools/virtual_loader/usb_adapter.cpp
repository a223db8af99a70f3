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
    const std::size_t packet = std::max<std::size_t>(adapter.packet, 1);
    std::size_t held = 0;
    std::chrono::nanoseconds expiry{};
    for (const auto at : arrivals) {
        if (held > 0 && at >= expiry) {
            out.push_back({expiry, held});
            held = 0;
        }
        if (held == 0) {
            expiry = at + adapter.latency;
        }
        if (++held == packet) {
            out.push_back({at, held});
            held = 0;
        }
    }
    if (held > 0) {
        out.push_back({expiry, held});
    }
    return out;
}

}  // namespace ovrel::tools
