/*
 * Converts the module's network and monitoring settings between comma-separated strings and
 * records. Reading resets a record, splits the text by position, tidies the monitoring fields, and
 * then stores in as_read both the text of each field and the value the record ended up with.
 * Writing goes through fields() and join_fields, which compares the current values with that
 * snapshot to decide which text to send. The snapshot must therefore be taken last in a read, and
 * the parse arrays and fields() must list the fields in the same order.
 */
#include "module_link/cfg.h"

#include "common/diagnostics.h"
#include "module_link/settings_sanitiser.h"
#include "ovrel/build_settings.h"

#include <algorithm>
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
        // No break on the first letter, so the last one wins: "left," gives f and then t, hence
        // true. The words "true" and "false" each hold just one deciding letter and so read back
        // correctly.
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
        // The comma after field N moves index to N + 1, which has no slot in the array; stopping
        // here keeps the access below in bounds.
        if (index > N) {
            break;
        }
        if (c == ',') {
            ++index;
        } else {
            // Characters are appended, so the caller must clear the strings first or old and new
            // text would run together.
            fields[index - 1]->push_back(c);
        }
    }
}

// What `text` carried and what `record` kept of it, or nothing when the text
// is short of fields.
template <class Record>
FieldsAsRead fields_as_read(const std::string& text, const Record& record, std::size_t count) {
    FieldsAsRead read;
    read.carried = comma_ended_fields(text, count);
    // All or nothing: a partial list is dropped, and the empty carried list makes join_fields use
    // the record's own values.
    if (read.carried.size() < count) {
        read.carried.clear();
        return read;
    }
    read.kept = record.fields();
    return read;
}

// The fields joined into a string, each that still holds what the read kept
// sent as the string carried it.
std::string join_fields(const std::vector<std::string>& now, const FieldsAsRead& read) {
    // The size check makes indexing by i valid for both lists; a record that was never read, or
    // was read from a short string, fails on the empty carried list.
    const bool have_read = !read.carried.empty() && read.kept.size() == now.size();
    std::string out;
    for (std::size_t i = 0; i < now.size(); ++i) {
        // With a flag carried as "xt" and kept as "true", an unchanged record sends "xt", while
        // switching it off sends "false". A field edited and then set back to its kept value
        // counts as unchanged.
        out += have_read && now[i] == read.kept[i] ? read.carried[i] : now[i];
        out += ',';
    }
    return out;
}

std::string padded(std::string label, std::size_t width) {
    // The subtraction is unsigned, so a label longer than width must not reach it; such a label is
    // returned as it is.
    if (label.size() < width) {
        label.append(width - label.size(), ' ');
    }
    return label;
}

void dump(std::size_t width, const char* label, const std::string& value) { diag(padded(label, width) + value); }
// The std::string wrapper is needed: a bare char pointer converts to bool in preference to
// std::string, so the call would pick this overload again and recurse without end.
void dump(std::size_t width, const char* label, bool flag) { dump(width, label, std::string(flag ? "1" : "0")); }

}  // namespace

// These values last until the first parse, which clears them all, the password included. Until
// then as_read is empty and get_string sends the values as they stand.
network_settings::network_settings()
    : static_ip_address("192.168.1.100"),
      subnet_mask("255.255.25.0"),
      primary_gateway("192.168.1.1"),
      secondary_gateway("192.168.1.254"),
      primary_dns("8.8.8.8"),
      secondary_dns("8.8.4.4"),
      password(build_settings::network_password) {}

void network_settings::parse(const std::string& text) {
    dhcp_enabled = true;
    const std::array<std::string*, 6> fields = {&static_ip_address, &subnet_mask, &primary_gateway,
                                                &secondary_gateway, &primary_dns, &secondary_dns};
    for (std::string* field : fields) field->clear();
    password.clear();  // the string does not carry it
    parse_fields(text, dhcp_enabled, fields);
    as_read = fields_as_read(text, *this, network_string_fields);
}

void network_settings::set_net_serial(const std::string& text) {
    parse(text);
    constexpr std::size_t width = 21;
    dump(width, "DHCP Enabled:", dhcp_enabled);
    dump(width, "Static IP:", static_ip_address);
    dump(width, "Subnet:", subnet_mask);
    dump(width, "Primary Gateway:", primary_gateway);
    dump(width, "Secondary Gateway:", secondary_gateway);
    dump(width, "Primary DNS:", primary_dns);
    dump(width, "Secondary DNS:", secondary_dns);
}

// The order must match the array in parse, because join_fields pairs these with the carried fields
// by index.
std::vector<std::string> network_settings::fields() const {
    return {dhcp_enabled ? "true" : "false",
            static_ip_address,
            subnet_mask,
            primary_gateway,
            secondary_gateway,
            primary_dns,
            secondary_dns};
}

std::string network_settings::get_string() const { return join_fields(fields(), as_read); }

namespace {

// With `write_host_name` the primary host name is written out as parsed,
// before its check.
void parse_monitoring(monitor_settings& settings, const std::string& text, bool write_host_name) {
    settings.monitoring_enabled = false;
    // In the order of the string, which differs from the record's.
    const std::array<std::string*, 14> fields = {&settings.account_code,
                                                 &settings.primary_poll,
                                                 &settings.secondary_poll,
                                                 &settings.monitor_format,
                                                 &settings.primary_monitoring_ip,
                                                 &settings.secondary_monitoring_ip,
                                                 &settings.primary_monitoring_url,
                                                 &settings.secondary_monitoring_url,
                                                 &settings.primary_monitoring_port,
                                                 &settings.secondary_monitoring_port,
                                                 &settings.poll_hours,
                                                 &settings.poll_minutes,
                                                 &settings.monitor_user,
                                                 &settings.monitor_pass};
    for (std::string* field : fields) field->clear();
    parse_fields(text, settings.monitoring_enabled, fields);
    if (write_host_name) {
        sanitiser::sanitise(settings);
    } else {
        sanitiser::clean(settings);
    }
    // Taken after the cleaning so that kept holds the cleaned values. Taken earlier, each field
    // altered by the cleaning would look edited and lose its carried text on the next get_string.
    settings.as_read = fields_as_read(text, settings, monitor_string_fields);
}

}  // namespace

void monitor_settings::parse(const std::string& text) { parse_monitoring(*this, text, false); }

void monitor_settings::set_mon_serial(const std::string& text) {
    parse_monitoring(*this, text, true);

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

// poll_hours comes before poll_minutes here, as in the string, although the record declares them
// the other way round.
std::vector<std::string> monitor_settings::fields() const {
    return {monitoring_enabled ? "true" : "false",
            account_code,
            primary_poll,
            secondary_poll,
            monitor_format,
            primary_monitoring_ip,
            secondary_monitoring_ip,
            primary_monitoring_url,
            secondary_monitoring_url,
            primary_monitoring_port,
            secondary_monitoring_port,
            poll_hours,
            poll_minutes,
            monitor_user,
            monitor_pass};
}

std::string monitor_settings::get_string() const { return join_fields(fields(), as_read); }

std::vector<std::string> comma_ended_fields(std::string_view text, std::size_t count) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (out.size() < count) {
        const std::size_t comma = text.find(',', begin);
        // Text without a closing comma is not a field: "t,a,b" with count 3 gives only "t" and
        // "a". Empty fields do count, so "t,,b," gives three.
        if (comma == std::string_view::npos) break;
        out.emplace_back(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
    return out;
}

// Both tests are needed: "t,a,b,c" has three commas but leaves an unfinished field at the end, so
// it fails for 3 where "t,a,b," passes.
bool has_fields(std::string_view text, std::size_t fields) {
    return !text.empty() && text.back() == ',' &&
           static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) == fields;
}

// The result has an empty password, since the string has no place for it. A comma typed into a
// field shows up as a shift: an address of "1,2" comes back as address 1 and mask 2, and the old
// secondary DNS drops off the end.
network_settings read_back(const network_settings& net) {
    network_settings back;
    back.parse(net.get_string());
    return back;
}

// Uses parse rather than set_mon_serial, so the fields are cleaned again but not listed on the
// output.
monitor_settings read_back(const monitor_settings& mon) {
    monitor_settings back;
    back.parse(mon.get_string());
    return back;
}

}  // namespace ovrel
