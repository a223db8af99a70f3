#pragma once

#include <atomic>
#include <string>

namespace ovrel {

// Process-wide: true once the installer has signed in. Set by the sign-in
// dialog, read by the start-up loop; nothing clears it after a sign-in.
namespace cfg {
extern std::atomic<bool> LOGGED_IN;
}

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

    // Replaces the whole record from the string as the link returned it, then
    // writes the record to standard output.
    void set_net_serial(const std::string& text);
    std::string get_string() const;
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

    // Replaces the whole record from the string, sanitises it, writes it to
    // standard output (without the password).
    void set_mon_serial(const std::string& text);
    std::string get_string() const;
};

}  // namespace ovrel
