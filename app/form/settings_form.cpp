#include "app/form/settings_form.h"

#include "app/form/form_fields.h"
#include "app/form/shown_text.h"
#include "common/diagnostics.h"

#include <cstddef>
#include <vector>

namespace ovrel::form {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole number that a text matching is_number_text stands for, with blanks
// allowed around the digits; nothing for blanks only or blanks between digits.
// Values beyond any limit the form checks are clamped, so long inputs cannot
// overflow.
std::optional<long> whole_number(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    if (begin == end) return std::nullopt;
    long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        if (value < 1'000'000) value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Characters, not bytes: the texts are UTF-8.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Poll hours and minutes share one rule: a number at most `max`.
bool check_poll_part(const std::string& text, long max, const char* too_big, std::string& field,
                     const MessageSink& say) {
    std::optional<long> value = is_number_text(text) ? whole_number(text) : std::nullopt;
    if (!value) {
        say("Poll time can only contain numbers\n");
        return false;
    }
    if (*value > max) {
        say(too_big);
        return false;
    }
    field = text;
    return true;
}

// An edited monitor address goes to the address field when it is in dotted
// form and to the host-name field otherwise; the other field is emptied. One
// left as shown changes neither: a module may hold both an address and a host
// name, and the field shows only one of them.
void place_monitor_address(const std::string& text, std::string& ip, std::string& url) {
    if (text == shown_monitor_address(ip, url).value_or(std::string())) return;
    if (is_address_text(text)) {
        ip = text;
        url.clear();
    } else {
        url = text;
        ip.clear();
    }
}

// A control whose text a press puts into a settings string as typed, with the
// text the records gave it.
struct SentControl {
    std::string_view label;
    std::string text;
    std::string shown;
};

// Every text a press takes as typed (the network addresses, the format, user
// and password), then with monitoring ticked every text the monitoring checks
// take (unticked, those keep the module's), each in the strings' order.
std::vector<SentControl> sent_controls(const FormValues& form, const network_settings& net,
                                       const monitor_settings& mon) {
    const std::vector<const FormField*> ordered = fields_in_string_order();
    std::vector<SentControl> sent;
    auto add = [&](bool taken_by_checks) {
        for (const FormField* field : ordered) {
            const auto* text = std::get_if<std::string FormValues::*>(&field->member);
            if (!text || field->taken_by_checks != taken_by_checks) continue;
            sent.push_back({message_label(*field), form.*(*text), shown_value(*field, net, mon)});
        }
    };
    add(false);
    if (form.monitorEnabled) add(true);
    return sent;
}

// The strings have no quoting: a comma in a field would shift every later
// one, a control character could end the command. Only edited texts are
// checked; what the module gave goes back as it came.
bool check_sendable(const FormValues& form, const network_settings& net, const monitor_settings& mon,
                    const MessageSink& say) {
    bool passed = true;
    for (const SentControl& control : sent_controls(form, net, mon)) {
        if (control.text != control.shown && !is_sendable_text(control.text)) {
            say(std::string(control.label) + " can not contain commas or control characters\n");
            passed = false;
        }
    }
    return passed;
}

// What to say when the module would not give a place of its string back as
// sent: the member's own message, else "Check" and the field.
std::string read_back_message(const StringPlace& place) {
    if (!place.field) return "Check settings\n";  // a place no field shows
    if (!place.record->read_back_message.empty()) return std::string(place.record->read_back_message);
    return "Check " + std::string(message_label(*place.field)) + "\n";
}

// Names every field that the next read-out would show otherwise than the
// record holds it (the reader empties or replaces what it does not accept).
template <class Record>
bool check_read_back(const Record& record, FieldGroup group, const MessageSink& say) {
    const std::vector<std::string> sent = record.fields();
    const std::vector<std::string> back = read_back(record).fields();
    const std::vector<StringPlace> places = string_places(group);
    bool passed = true;
    for (std::size_t i = 0; i < sent.size() && i < back.size(); ++i) {
        if (sent[i] == back[i]) continue;
        say(read_back_message(i < places.size() ? places[i] : StringPlace{}));
        passed = false;
    }
    return passed;
}

}  // namespace

std::string format_code(const std::string& box_text) {
    if (box_text == format_csv_ip) return "1";
    if (box_text == format_patriot) return "2";
    return box_text;
}

std::optional<std::string> format_text(const std::string& code) {
    if (code == "1") return std::string(format_csv_ip);
    if (code == "2") return std::string(format_patriot);
    return std::nullopt;
}

std::optional<std::string> shown_monitor_address(const std::string& ip, const std::string& url) {
    if (!ip.empty() && ip != "0.0.0.0") return ip;
    if (!url.empty()) return url;
    return std::nullopt;
}

bool is_number_text(std::string_view text) {
    bool digit = false;
    for (char c : text) {
        if (is_digit(c)) {
            digit = true;
        } else if (!is_blank(c)) {
            return false;
        }
    }
    return digit;  // blanks alone are no number
}

bool is_port_text(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool is_ip_address(std::string_view text) {
    if (!is_address_text(text)) return false;
    long group = 0;
    for (char c : text) {
        if (c == '.') {
            group = 0;
        } else if ((group = group * 10 + (c - '0')) > 255) {
            return false;
        }
    }
    return true;
}

bool is_sendable_text(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool is_address_text(std::string_view text) {
    int groups = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        while (i < text.size() && is_digit(text[i]) && digits < 4) {
            ++i;
            ++digits;
        }
        if (digits < 1 || digits > 3) return false;
        ++groups;
        if (groups == 4) return i == text.size();
        if (i == text.size() || text[i] != '.') return false;
        ++i;
    }
}

namespace {

template <class Convert>
FormValues with_texts(FormValues form, Convert convert) {
    for (const FormField& field : form_fields()) {
        if (const auto* text = std::get_if<std::string FormValues::*>(&field.member)) {
            form.*(*text) = convert(form.*(*text));
        }
    }
    return form;
}

}  // namespace

FormValues shown_form(const FormValues& typed) { return with_texts(typed, shown_text); }

FormValues typed_form(const FormValues& shown) { return with_texts(shown, typed_bytes); }

// A code the box has no name for shows as it was read; a receiver the module
// has none of shows empty. Neither keeps an earlier module's text.
void fill_form(FormValues& form, const monitor_settings& mon, const network_settings& net) {
    for (const FormField& field : form_fields()) {
        if (const auto* flag = std::get_if<bool FormValues::*>(&field.member)) {
            form.*(*flag) = record_flag(field, net, mon);
        } else {
            form.*std::get<std::string FormValues::*>(field.member) = shown_value(field, net, mon);
        }
    }
    form = shown_form(form);
}

bool validate_mon(const FormValues& form, monitor_settings& mon, const MessageSink& say) {
    diag("Monitoring settings changed");
    diag("Saving.");
    mon.monitor_format = format_code(mon.monitor_format);
    if (!form.monitorEnabled) {
        mon.monitoring_enabled = false;
        return true;
    }
    mon.monitoring_enabled = true;
    bool error = false;

    auto number_into = [&](const std::string& text, std::string& field, const char* message) {
        if (is_number_text(text)) {
            field = text;
        } else {
            say(message);
            error = true;
        }
    };
    auto port_into = [&](const std::string& text, std::string& field) {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (is_port_text(text)) {
            field = text;
        } else {
            say(digits ? "Port must be from 1 to 65535\n" : "Port can only contain numbers\n");
            error = true;
        }
    };
    number_into(form.accountCode, mon.account_code, "Account code can only contain numbers\n");
    number_into(form.primaryPoll, mon.primary_poll, "Poll code can only contain numbers\n");
    number_into(form.secondaryPoll, mon.secondary_poll, "Poll code can only contain numbers\n");

    // Reminders only: an empty address or port fails below where it must.
    if (form.primaryMonitorIp.empty()) say("Enter Primary monitor IP Address\n");
    if (form.secondaryMonitorIp.empty()) say("Enter Secondary monitor IP Address\n");
    if (form.primaryMonitorPort.empty()) say("Enter Primary monitor Port\n");
    if (form.secondaryMonitorPort.empty()) say("Enter Secondary monitor Port\n");

    place_monitor_address(form.primaryMonitorIp, mon.primary_monitoring_ip, mon.primary_monitoring_url);
    place_monitor_address(form.secondaryMonitorIp, mon.secondary_monitoring_ip, mon.secondary_monitoring_url);

    port_into(form.primaryMonitorPort, mon.primary_monitoring_port);
    port_into(form.secondaryMonitorPort, mon.secondary_monitoring_port);

    if (form.pollTimeHours.empty() && form.pollTimeMinutes.empty()) {
        say("Must have a poll time\n");
        error = true;
    }
    if (!check_poll_part(form.pollTimeHours, 24, "Poll hours must be less than 24\n", mon.poll_hours, say)) {
        error = true;
    }
    if (!check_poll_part(form.pollTimeMinutes, 59, "Poll Minutes must be less than 60\n", mon.poll_minutes, say)) {
        error = true;
    }
    // The module keeps at most 15 characters of each.
    if (char_count(form.monitorUser) >= 16 || char_count(form.monitorPass) >= 16) {
        say("user or pass too long, max 16 characters\n");
        error = true;
    }

    if (error) {
        say("Invalid Settings\n");
        return false;
    }
    return true;
}

bool validate_net(const FormValues& form, network_settings& net, const MessageSink& say) {
    net.dhcp_enabled = form.dhcp;
    const struct {
        const std::string& text;
        const char* message;
    } checks[] = {
        {form.staticAddress, "Invalid Static IP Address format\nformat must be 000.000.000.000"},
        {form.subnetMask, "Invalid Subnet mask Address format\nformat must be 000.000.000.000"},
        {form.primaryGateway, "Invalid primary Gateway Address format\nformat must be 000.000.000.000"},
        {form.secondaryGateway, "Invalid secondary Gateway Address format\nformat must be 000.000.000.000"},
        {form.primaryDNS, "Invalid primary DNS Address format\nformat must be 000.000.000.000"},
        {form.secondaryDNS, "Invalid secondary DNS Address format\nformat must be 000.000.000.000"},
    };
    for (const auto& check : checks) {
        if (!is_address_text(check.text)) say(check.message);
    }
    // The other addresses are warned about only; a static address or mask
    // that is no address would take the module off the network.
    bool passed = true;
    if (!form.dhcp) {
        if (!is_ip_address(form.staticAddress)) {
            if (is_address_text(form.staticAddress)) say("Invalid Static IP Address\nnumbers must be 0 to 255");
            passed = false;
        }
        if (!is_ip_address(form.subnetMask)) {
            if (is_address_text(form.subnetMask)) say("Invalid Subnet mask Address\nnumbers must be 0 to 255");
            passed = false;
        }
    }
    return passed;
}

SavePlan plan_save(const FormValues& shown, const network_settings& net, const monitor_settings& mon,
                   const MessageSink& say) {
    // From here on the bytes the texts stand for: a field left as shown is the
    // record's bytes, whatever of them the window could not show as text.
    const FormValues form = typed_form(shown);
    // Edits go into copies; the machine's records change only when the press
    // goes through, so a refused press loses nothing and the next one still
    // sees every edit as an edit.
    SavePlan outcome;
    outcome.net = net;
    outcome.mon = mon;
    network_settings& net_edit = outcome.net;
    monitor_settings& mon_edit = outcome.mon;

    // A field the checks take is only noted here; the format is compared by
    // its code and a receiver by what its field was given (the host name
    // when the module has no address), or every read-out would count as an
    // edit.
    for (const FormField& field : form_fields()) {
        if (!differs_from_records(field, form, net_edit, mon_edit)) continue;
        if (!field.taken_by_checks) take_as_typed(field, form, net_edit, mon_edit);
        (field.group == FieldGroup::network ? outcome.network_changed : outcome.monitoring_changed) = true;
    }

    if (!check_sendable(form, net, mon, say)) return outcome;
    bool passed = true;
    if (outcome.monitoring_changed && !validate_mon(form, mon_edit, say)) passed = false;
    if (outcome.network_changed && !validate_net(form, net_edit, say)) passed = false;
    // Last, what the module would be left holding: a press goes through only
    // when reading the module again shows what the window shows now.
    if (passed) {
        passed = check_read_back(mon_edit, FieldGroup::monitoring, say) &&
                 check_read_back(net_edit, FieldGroup::network, say);
    }

    outcome.save = passed && (outcome.network_changed || outcome.monitoring_changed);
    return outcome;
}

bool commit(const SavePlan& plan, network_settings& net, monitor_settings& mon) {
    if (!plan.save) return false;
    net = plan.net;
    mon = plan.mon;
    diag("Saving.");
    return true;
}

SavePlan save_press(const FormValues& form, network_settings& net, monitor_settings& mon, const MessageSink& say) {
    SavePlan plan = plan_save(form, net, mon, say);
    commit(plan, net, mon);
    return plan;
}

}  // namespace ovrel::form
