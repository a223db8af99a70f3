#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel {

// cfg, LOGGED_IN and the two settings records keep the names the module's
// tools give them.
//
// Process-wide: true once the installer has signed in. Set by the sign-in
// dialog, read by the start-up loop; nothing clears it after a sign-in.
namespace cfg {
extern std::atomic<bool> LOGGED_IN;
}

// Fields of each settings string, the flag included; each is followed by a
// comma, the last one too. Nothing is quoted, so a comma inside a field
// would shift every later one.
inline constexpr std::size_t network_string_fields = 7;
inline constexpr std::size_t monitor_string_fields = 15;

// True when `text` is a settings string of exactly `fields` fields.
bool has_fields(std::string_view text, std::size_t fields);

// The first `count` comma-ended fields of `text` as they are (the flag as
// written); fewer when it holds fewer.
std::vector<std::string> comma_ended_fields(std::string_view text, std::size_t count);

// A settings string as it was read, field by field: the text each field
// carried and what the record kept of it (the flag as "true" or "false").
// get_string() sends a field that still holds what was kept exactly as it was
// carried, so a Save neither erases what the reader cleaned away nor rewrites
// anything the installer did not change. Empty before a read, and after a
// string short of fields (there is then nothing exact to send back).
struct FieldsAsRead {
    std::vector<std::string> carried;
    std::vector<std::string> kept;
};

// The module's network settings. The network string carries 7 comma-ended
// fields: flag, address, mask, gateway 1, gateway 2, DNS 1, DNS 2.
struct network_settings {
    network_settings();  // starting values; password from the build setting

    bool dhcp_enabled = true;
    std::string static_ip_address;
    std::string subnet_mask;
    std::string primary_gateway;
    std::string secondary_gateway;
    std::string primary_dns;
    std::string secondary_dns;
    std::string password;  // never carried by the string, never printed
    FieldsAsRead as_read;

    // Replaces the whole record from the string as the link returned it, then
    // writes the record to standard output.
    void set_net_serial(const std::string& text);
    // set_net_serial without the output.
    void parse(const std::string& text);
    std::string get_string() const;
    // The string's fields as the record holds them, flag first.
    std::vector<std::string> fields() const;
};

// The module's monitoring (alarm reporting) settings. The monitoring string
// carries 15 comma-ended fields in the order of get_string().
struct monitor_settings {
    bool monitoring_enabled = false;
    std::string account_code;
    std::string monitor_format;
    std::string primary_monitoring_ip;
    std::string primary_poll;
    std::string secondary_monitoring_ip;
    std::string secondary_poll;
    std::string primary_monitoring_url;
    std::string secondary_monitoring_url;
    std::string primary_monitoring_port;
    std::string secondary_monitoring_port;
    std::string poll_minutes;
    std::string poll_hours;
    std::string monitor_user;
    std::string monitor_pass;  // never printed
    FieldsAsRead as_read;

    // Replaces the whole record from the string, sanitises it, writes it to
    // standard output (without the password).
    void set_mon_serial(const std::string& text);
    // set_mon_serial without the output.
    void parse(const std::string& text);
    std::string get_string() const;
    // The string's fields as the record holds them, in the string's order.
    std::vector<std::string> fields() const;
};

// What reading back the string that the record sends would give: the record
// a Save leaves in the module, as the next read-out will show it.
network_settings read_back(const network_settings& net);
monitor_settings read_back(const monitor_settings& mon);

}  // namespace ovrel
