/*
 * Chooses which serial port to select and orders port names, working only on the lists it is
 * given. likely_cable makes the first choice and port_after_change the later ones; both look up a
 * remembered name with index_of and rank USB ports with newest_usb, and the second falls back on
 * the first when nothing else decides. Results are indexes into the vector passed in, so they hold
 * only while its order stays the same. Ties go to the later entry, so that order also affects the
 * choice.
 */
#include "platform/port_choice.h"

#include <algorithm>
#include <string_view>

namespace ovrel::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view file_name(std::string_view device) {
    const auto slash = device.find_last_of("/\\");
    return slash == std::string_view::npos ? device : device.substr(slash + 1);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<std::size_t> index_of(const std::vector<PortInfo>& ports, const std::string& device) {
    if (device.empty()) return std::nullopt;
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const PortInfo& p) { return p.device == device; });
    if (it == ports.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ports.begin());
}

// Of the USB ports among `candidates` (indexes into `ports`), the one that
// appeared last; an unknown time counts as older than any known one, and
// of equals the later in the list wins.
std::optional<std::size_t> newest_usb(const std::vector<PortInfo>& ports, const std::vector<std::size_t>& candidates) {
    std::optional<std::size_t> best;
    for (std::size_t n : candidates) {
        if (!is_usb_port(ports[n])) continue;
        // An empty time compares less than a known one, and the negated test lets an equal time
        // replace best: COM3 then COM7, both without times, gives COM7.
        if (!best || !(ports[n].appeared < ports[*best].appeared)) best = n;
    }
    return best;
}

}  // namespace

bool is_usb_port(const PortInfo& port) {
    if (starts_with(port.hardware_id, "USB")) return true;
    const std::string_view name = file_name(port.device);
    return starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") || starts_with(name, "ttyXRUSB");
}

std::optional<std::size_t> likely_cable(const std::vector<PortInfo>& ports, const std::string& kept,
                                        const std::string& kept_hardware_id) {
    const auto chosen = index_of(ports, kept);
    if (chosen && (kept_hardware_id.empty() || same_device(kept_hardware_id, ports[*chosen].hardware_id))) {
        return chosen;
    }
    std::vector<std::size_t> all(ports.size());
    for (std::size_t n = 0; n < all.size(); ++n) all[n] = n;
    if (const auto usb = newest_usb(ports, all)) return usb;
    // The kept name is present but on another device; with no USB port it still beats the first
    // entry.
    if (chosen) return chosen;
    if (ports.empty()) return std::nullopt;
    return 0;
}

bool same_device(const std::string& hardware_id, const std::string& other) {
    // Cuts "USB VID:PID=0403:6001 LOCATION=1-2" to "USB VID:PID=0403:6001"; whatever follows the
    // location is dropped too, so it has to be the last field.
    const auto without_location = [](std::string_view id) {
        const auto at = id.find(" LOCATION=");
        return at == std::string_view::npos ? id : id.substr(0, at);
    };
    return without_location(hardware_id) == without_location(other);
}

std::optional<std::size_t> port_after_change(const std::vector<PortInfo>& ports, const ListBefore& before) {
    const auto selected = index_of(ports, before.selected);
    if (selected && before.picked_by_hand) return selected;
    std::vector<std::size_t> appeared;
    for (std::size_t n = 0; n < ports.size(); ++n) {
        const auto& was = before.devices;
        if (std::find(was.begin(), was.end(), ports[n].device) == was.end()) appeared.push_back(n);
    }
    if (const auto plugged_in = newest_usb(ports, appeared)) return plugged_in;
    if (selected) return selected;
    // With no kept name this gives the newest USB port, else the first entry, or none for an empty
    // list.
    return likely_cable(ports, {});
}

bool port_name_less(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Compare the two runs of digits by value: without leading zeros,
            // the longer run is the larger number.
            std::size_t a_end = i;
            std::size_t b_end = j;
            while (a_end < a.size() && is_digit(a[a_end])) ++a_end;
            while (b_end < b.size() && is_digit(b[b_end])) ++b_end;
            // The loops below stop one short of the end, so "000" is compared as "0" and not as an
            // empty run.
            std::size_t a_first = i;  // first digit after the leading zeros
            std::size_t b_first = j;
            while (a_first + 1 < a_end && a[a_first] == '0') ++a_first;
            while (b_first + 1 < b_end && b[b_first] == '0') ++b_first;
            const std::string_view a_number(a.data() + a_first, a_end - a_first);
            const std::string_view b_number(b.data() + b_first, b_end - b_first);
            // At equal length, text order is number order; nothing is converted to an integer, so
            // a long run cannot overflow.
            if (a_number.size() != b_number.size()) return a_number.size() < b_number.size();
            if (a_number != b_number) return a_number < b_number;
            i = a_end;
            j = b_end;
        } else {
            // Compared as unsigned so that bytes above 127 sort the same whether or not char is
            // signed.
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // At least one name is used up here; the one with less left comes first, as "COM" before
    // "COM1".
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // equal by value ("COM01" and "COM1"): keep a fixed order
}

}  // namespace ovrel::platform
