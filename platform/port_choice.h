#pragma once

#include "platform/port_list.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::platform {

// Whether the port belongs to a USB serial adapter, the kind a programming
// cable has: by its hardware id, or by the name Linux gives such ports (a
// port sysfs knows nothing of, e.g. a link to a pseudo-terminal, has no id).
bool is_usb_port(const PortInfo& port);

// The port to select when the list is first shown, as an index into `ports`
// (given in the order the list shows them); none when the list is empty.
// The installer's earlier choice `kept` wins while it is present and is the
// same device as when it was chosen (`kept_hardware_id`; empty when unknown,
// which takes the name alone): a name the system has since given to another
// device, or to one that is no USB adapter any more, must not hide the cable.
// Then the only USB port; of several USB ports the one that appeared last,
// and where that is unknown or equal (Windows tells no times) the later one
// in the list, i.e. the highest COM number; without a USB port the earlier
// choice while present, else the first entry.
std::optional<std::size_t> likely_cable(const std::vector<PortInfo>& ports, const std::string& kept,
                                        const std::string& kept_hardware_id = {});

// Whether two hardware ids name the same device. The USB socket it is in
// (LOCATION) does not count: the same cable plugged in elsewhere is the same.
bool same_device(const std::string& hardware_id, const std::string& other);

// What the list had before it changed, for choosing again.
struct ListBefore {
    std::vector<std::string> devices;  // the names listed until now
    std::string selected;              // the selected name; empty for none
    bool picked_by_hand = false;       // the installer chose `selected` in the list
};

// The port to select once the ports present have changed to `ports`. A port
// the installer picked by hand stays selected while present. Otherwise a
// USB port that has just appeared is taken (the cable just plugged in; of
// several, as likely_cable() chooses among them); otherwise the selection
// stays while present, and when it has gone likely_cable() chooses anew.
std::optional<std::size_t> port_after_change(const std::vector<PortInfo>& ports, const ListBefore& before);

// Order of the port list: by device name, with runs of digits compared by
// their value, so "COM2" comes before "COM10" and "/dev/ttyUSB9" before
// "/dev/ttyUSB10".
bool port_name_less(const std::string& a, const std::string& b);

}  // namespace ovrel::platform
