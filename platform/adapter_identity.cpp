/*
 * Finds a port by its exact device name and cuts the USB ids out of its hardware id text by key.
 */
#include "platform/adapter_identity.h"

namespace ovrel::platform {

namespace {

// The word after `key` up to the next space.
std::string_view word_after(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = text.substr(at + key.size());
    // When no space follows, find gives npos and substr keeps everything to the end.
    return rest.substr(0, rest.find(' '));
}

}  // namespace

AdapterIdentity adapter_identity(std::string_view hardware_id) {
    AdapterIdentity identity;
    if (!hardware_id.starts_with("USB ")) return identity;
    const std::string_view ids = word_after(hardware_id, "VID:PID=");
    const std::size_t colon = ids.find(':');
    // Without a colon both ids stay empty, but the serial is still read.
    if (colon != std::string_view::npos) {
        identity.vendor_id = ids.substr(0, colon);
        identity.product_id = ids.substr(colon + 1);
    }
    // The leading space keeps the key from matching the tail of a longer word.
    identity.serial = word_after(hardware_id, " SER=");
    return identity;
}

AdapterIdentity adapter_of(const std::string& device, const std::vector<PortInfo>& ports) {
    for (const PortInfo& port : ports) {
        if (port.device == device) return adapter_identity(port.hardware_id);
    }
    return {};
}

}  // namespace ovrel::platform
