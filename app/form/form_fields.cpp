#include "app/form/form_fields.h"

#include <algorithm>
#include <array>

namespace ovrel::form {

namespace {

using enum FieldGroup;
using enum FieldKind;
using F = FormValues;

// Labels and limits as the window has always shown them.
constexpr std::array<FormField, 20> fields{{
    {"dhcp", "DHCP Enable", network, check_box, 0, &F::dhcp},
    {"staticAddress", "Static IP Address", network, text, 15, &F::staticAddress},
    {"subnetMask", "Subnet Mask", network, text, 15, &F::subnetMask},
    {"primaryGateway", "Primary Gateway", network, text, 15, &F::primaryGateway},
    {"secondaryGateway", "Secondary Gateway", network, text, 15, &F::secondaryGateway},
    {"primaryDNS", "Primary DNS", network, text, 15, &F::primaryDNS},
    {"secondaryDNS", "Secondary DNS", network, text, 15, &F::secondaryDNS},
    {"monitorEnabled", "Enable CID Monitoring", monitoring, check_box, 0, &F::monitorEnabled},
    {"accountCode", "Account code", monitoring, text, 0, &F::accountCode},
    {"monitorFormat", "Reporting format", monitoring, choice, 0, &F::monitorFormat},
    {"primaryMonitorIp", "Primary Monitor IP", monitoring, text, 32, &F::primaryMonitorIp},
    {"primaryPoll", "Primary poll code", monitoring, text, 3, &F::primaryPoll},
    {"secondaryMonitorIp", "Secondary Monitor IP", monitoring, text, 32, &F::secondaryMonitorIp},
    {"secondaryPoll", "Secondary Poll code", monitoring, text, 3, &F::secondaryPoll},
    {"primaryMonitorPort", "Primary Monitor Port", monitoring, text, 5, &F::primaryMonitorPort},
    {"secondaryMonitorPort", "Secondary Monitor Port", monitoring, text, 5, &F::secondaryMonitorPort},
    {"pollTimeHours", "Hours", monitoring, text, 2, &F::pollTimeHours, false, "Poll time"},
    {"pollTimeMinutes", "Minutes", monitoring, text, 2, &F::pollTimeMinutes, true},
    {"monitorUser", "Username", monitoring, text, 16, &F::monitorUser},
    {"monitorPass", "Password", monitoring, text, 16, &F::monitorPass, false, {}, true},
}};

}  // namespace

std::span<const FormField> form_fields() { return fields; }

const FormField* find_field(std::string_view key) {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const FormField& f) { return f.key == key; });
    return found == fields.end() ? nullptr : &*found;
}

}  // namespace ovrel::form
