#include "module_link/cfg.h"

#include "common/diagnostics.h"
#include "module_link/settings_sanitiser.h"
#include "ovrel/build_settings.h"

#include <array>

namespace ovrel {

namespace cfg {
std::atomic<bool> LOGGED_IN{false};
}

namespace {

// Fills `fields` from a settings string: field 0 is the flag (the last 't' or
// 'f' before the first comma decides; anything else there is ignored), every
// later field takes the characters up to its comma, and everything after the
// comma of the last field is ignored. Nothing is trimmed; a field the text does
// not reach keeps its (reset) value.
template <std::size_t N>
void parse_fields(const std::string& text, bool& flag, const std::array<std::string*, N>& fields) {
    std::size_t index = 0;  // 0 is the flag; 1..N the text fields
    for (char c : text) {
        if (index == 0) {
            if (c == 't') {
                flag = true;
            } else if (c == 'f') {
                flag = false;
            } else if (c == ',') {
                index = 1;
            }
            continue;
        }
        if (index > N) {
            break;
        }
        if (c == ',') {
            ++index;
        } else {
            fields[index - 1]->push_back(c);
        }
    }
}

std::string padded(std::string label, std::size_t width) {
    if (label.size() < width) {
        label.append(width - label.size(), ' ');
    }
    return label;
}

void dump(std::size_t width, const char* label, const std::string& value) { diag(padded(label, width) + value); }
void dump(std::size_t width, const char* label, bool flag) { dump(width, label, std::string(flag ? "1" : "0")); }

}  // namespace

network_settings::network_settings()
    : static_ip_address("192.168.1.100"),
      subnet_mask("255.255.25.0"),
      primary_gateway("192.168.1.1"),
      secondary_gateway("192.168.1.254"),
      primary_dns("8.8.8.8"),
      secondary_dns("8.8.4.4"),
      password(build_settings::network_password) {}

void network_settings::set_net_serial(const std::string& text) {
    dhcp_enabled = true;
    const std::array<std::string*, 6> fields = {&static_ip_address, &subnet_mask, &primary_gateway,
                                                &secondary_gateway, &primary_dns, &secondary_dns};
    for (std::string* field : fields) field->clear();
    password.clear();  // the string does not carry it
    parse_fields(text, dhcp_enabled, fields);

    constexpr std::size_t width = 21;
    dump(width, "DHCP Enabled:", dhcp_enabled);
    dump(width, "Static IP:", static_ip_address);
    dump(width, "Subnet:", subnet_mask);
    dump(width, "Primary Gateway:", primary_gateway);
    dump(width, "Secondary Gateway:", secondary_gateway);
    dump(width, "Primary DNS:", primary_dns);
    dump(width, "Secondary DNS:", secondary_dns);
}

std::string network_settings::get_string() const {
    std::string out = dhcp_enabled ? "true" : "false";
    for (const std::string* field : {&static_ip_address, &subnet_mask, &primary_gateway, &secondary_gateway,
                                     &primary_dns, &secondary_dns}) {
        out += ',';
        out += *field;
    }
    out += ',';
    return out;
}

void monitor_settings::set_mon_serial(const std::string& text) {
    monitoring_enabled = false;
    // In the order of the string, which differs from the record's.
    const std::array<std::string*, 14> fields = {
        &account_code,           &primary_poll,          &secondary_poll,           &monitor_format,
        &primary_monitoring_ip,  &secondary_monitoring_ip, &primary_monitoring_url, &secondary_monitoring_url,
        &primary_monitoring_port, &secondary_monitoring_port, &poll_hours,         &poll_minutes,
        &monitor_user,           &monitor_pass};
    for (std::string* field : fields) field->clear();
    parse_fields(text, monitoring_enabled, fields);
    sanitiser::sanitise(*this);

    // The receiver password is never written out.
    constexpr std::size_t width = 29;
    dump(width, "MONITORING_ENABLED:", monitoring_enabled);
    dump(width, "ACCOUNT_CODE:", account_code);
    dump(width, "MONITOR_FORMAT:", monitor_format);
    dump(width, "PRIMARY_MONITORING_IP:", primary_monitoring_ip);
    dump(width, "PRIMARY_POLL:", primary_poll);
    dump(width, "SECONDARY_MONITORING_IP:", secondary_monitoring_ip);
    dump(width, "SECONDARY_POLL:", secondary_poll);
    dump(width, "PRIMARY_MONITORING_URL:", primary_monitoring_url);
    dump(width, "SECONDARY_MONITORING_URL:", secondary_monitoring_url);
    dump(width, "PRIMARY_MONITORING_PORT:", primary_monitoring_port);
    dump(width, "SECONDARY_MONITORING_PORT:", secondary_monitoring_port);
    dump(width, "POLL_MINUTES:", poll_minutes);
    dump(width, "POLL_HOURS:", poll_hours);
    dump(width, "MONITOR_USER:", monitor_user);
}

std::string monitor_settings::get_string() const {
    std::string out = monitoring_enabled ? "true" : "false";
    for (const std::string* field :
         {&account_code, &primary_poll, &secondary_poll, &monitor_format, &primary_monitoring_ip,
          &secondary_monitoring_ip, &primary_monitoring_url, &secondary_monitoring_url, &primary_monitoring_port,
          &secondary_monitoring_port, &poll_hours, &poll_minutes, &monitor_user, &monitor_pass}) {
        out += ',';
        out += *field;
    }
    out += ',';
    return out;
}

}  // namespace ovrel
