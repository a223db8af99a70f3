#pragma once

// The settings form's logic, free of the GUI toolkit: what the form shows for
// the module's records, which group an edit touches, the checks of a Save
// press and what the press commits to the records. The window reads its
// controls into FormValues, calls these functions on the GUI thread and shows
// the messages they produce, in the order produced.

#include "module_link/cfg.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovrel::form {

// The texts and check boxes of the form. As the window shows them, the texts
// are UTF-8 with each byte that is not as \xHH (shown_text.h); the checks
// below work on the bytes they stand for (typed_form).
struct FormValues {
    // network group
    bool dhcp = true;
    std::string staticAddress;
    std::string subnetMask;
    std::string primaryGateway;
    std::string secondaryGateway;
    std::string primaryDNS;
    std::string secondaryDNS;
    // monitoring group
    bool monitorEnabled = false;
    std::string accountCode;
    std::string primaryPoll;
    std::string secondaryPoll;
    std::string monitorFormat;  // the box's text, e.g. "CSV IP"
    std::string primaryMonitorIp;
    std::string secondaryMonitorIp;
    std::string primaryMonitorPort;
    std::string secondaryMonitorPort;
    std::string pollTimeHours;
    std::string pollTimeMinutes;
    std::string monitorUser;
    std::string monitorPass;

    bool operator==(const FormValues&) const = default;
};

// Receives each message for the installer; the next check runs once it returns.
using MessageSink = std::function<void(const std::string&)>;

inline constexpr std::string_view format_csv_ip = "CSV IP";
inline constexpr std::string_view format_patriot = "PATRIOT LS30";

// The box text as the record stores it: "CSV IP" is "1", "PATRIOT LS30" is
// "2"; any other text is stored as typed.
std::string format_code(const std::string& box_text);
// The box text for a record's code, or nothing for a code the box has no
// name for (the box then keeps its text).
std::optional<std::string> format_text(const std::string& code);
// What a monitor address field shows for the record's address and host name:
// the address unless it is empty or "0.0.0.0", else the host name unless that
// is empty; nothing means the field keeps its text.
std::optional<std::string> shown_monitor_address(const std::string& ip, const std::string& url);

// Decimal digits and white space, at least one digit.
bool is_number_text(std::string_view text);
// Four groups of one to three decimal digits joined by dots, nothing around.
bool is_address_text(std::string_view text);
// An address text whose four numbers are 0 to 255 each.
bool is_ip_address(std::string_view text);
// Decimal digits only, 1 to 65535.
bool is_port_text(std::string_view text);
// Free of commas and control characters: fit to be one field of a string.
bool is_sendable_text(std::string_view text);

// Every text as shown (shown_text) or as the bytes it stands for
// (typed_bytes); typed_form(shown_form(f)) == f.
FormValues shown_form(const FormValues& typed);
FormValues typed_form(const FormValues& shown);

// Puts the records into the form the way the window shows a read-out: a
// format code the box has no name for as the code, a receiver the module has
// none of as an empty field.
void fill_form(FormValues& form, const monitor_settings& mon, const network_settings& net);

// Checks the monitoring controls (the typed form) in their fixed order, every
// message going to `say`, and writes the accepted values into `mon`; a monitor
// address the installer left as shown changes neither the record's address
// nor its host name. True when the group passes.
bool validate_mon(const FormValues& form, monitor_settings& mon, const MessageSink& say);
// Takes the DHCP flag (the typed form) and warns about every address control not in dotted
// form. The warnings do not stop a save; with DHCP off a static address or
// mask that is not four numbers 0 to 255 does (false).
bool validate_net(const FormValues& form, network_settings& net, const MessageSink& say);

// What one press of Save config comes to: which groups changed, whether the
// press goes through, and the records as the press would leave them.
struct SavePlan {
    bool network_changed = false;
    bool monitoring_changed = false;
    bool save = false;  // at least one group changed and every changed group passed
    network_settings net;
    monitor_settings mon;
};

// Works out one press of Save config on copies of the records: change
// detection; a comma or control character in an edited field refuses the
// press at once; then the monitoring checks and the network checks; last, a
// press that would leave the module holding anything other than the window
// shows (a value the reader cleans away) is refused. Each message goes to
// `say` in order. `shown` is the form as the window shows it; a field left as
// shown keeps the record's bytes. The records themselves are not touched.
SavePlan plan_save(const FormValues& shown, const network_settings& net, const monitor_settings& mon,
                   const MessageSink& say);

// Puts a plan that goes through into the records ("Saving." on standard
// output); a plan that does not changes nothing. True when committed.
bool commit(const SavePlan& plan, network_settings& net, monitor_settings& mon);

// plan_save and commit in one: a press that fails leaves the records exactly
// as they were, so the next press still sees every edit as an edit.
SavePlan save_press(const FormValues& form, network_settings& net, monitor_settings& mon, const MessageSink& say);

}  // namespace ovrel::form
