/*
 * Ties each form field to one or two record members in a table built at compile time, and answers
 * questions about fields from it. Lookups hand out pointers and spans into that table, which stay
 * valid for the whole run. shown_value(), record_flag(), differs_from_records() and
 * take_as_typed() all go through member_in(), which turns a row's stored member pointer into a
 * pointer into the records at hand, so they need no code per field name.
 */
#include "app/form/form_fields.h"

#include <algorithm>
#include <type_traits>

namespace ovrel::form {

namespace {

using enum FieldGroup;
using enum FieldKind;
using enum ShownAs;
using F = FormValues;
using N = network_settings;
using M = monitor_settings;

// `member` converts from any of the four pointer types in RecordMember, so one helper serves both
// the network and the monitoring rows.
constexpr RecordField at(std::size_t index, std::string_view name, RecordMember member,
                         std::string_view read_back_message = {}) {
    return {index, name, member, read_back_message};
}

// A row as the window knows it, then what it maps to and how it is saved.
struct Row {
    FormField field;

    // First: a constant expression may call only what is defined before it.
    template <class Column>
    constexpr Row with(Column FormField::*column, Column value) const {
        // Works on a copy and returns it, which lets the calls after row() chain inside a constant
        // expression.
        Row out = *this;
        out.field.*column = value;
        return out;
    }
    // A row with one record member leaves the second with an empty name, and record_fields() tells
    // the two cases apart by that name.
    constexpr Row shows(RecordField first, RecordField second = {}) const {
        return with(&FormField::record, std::array<RecordField, 2>{first, second});
    }
    constexpr Row taken_by_checks() const { return with(&FormField::taken_by_checks, true); }
    constexpr Row shown_as(ShownAs how) const { return with(&FormField::shown_as, how); }
    constexpr Row named(std::string_view message_label) const { return with(&FormField::message_label, message_label); }
    // Implicit on purpose: the table is an array of FormField, and each finished Row turns into
    // one here.
    constexpr operator FormField() const { return field; }
};

constexpr Row row(const FormField& field) { return {field}; }

// Labels and limits as the window has always shown them; the messages as the
// installer has always read them.
constexpr auto fields = std::to_array<FormField>({
    row({"dhcp", "DHCP Enable", network, check_box, 0, &F::dhcp}).shows(at(0, "dhcp_enabled", &N::dhcp_enabled)),
    row({"staticAddress", "Static IP Address", network, text, 15, &F::staticAddress})
        .shows(at(1, "static_ip_address", &N::static_ip_address)),
    row({"subnetMask", "Subnet Mask", network, text, 15, &F::subnetMask}).shows(at(2, "subnet_mask", &N::subnet_mask)),
    row({"primaryGateway", "Primary Gateway", network, text, 15, &F::primaryGateway})
        .shows(at(3, "primary_gateway", &N::primary_gateway)),
    row({"secondaryGateway", "Secondary Gateway", network, text, 15, &F::secondaryGateway})
        .shows(at(4, "secondary_gateway", &N::secondary_gateway)),
    row({"primaryDNS", "Primary DNS", network, text, 15, &F::primaryDNS}).shows(at(5, "primary_dns", &N::primary_dns)),
    row({"secondaryDNS", "Secondary DNS", network, text, 15, &F::secondaryDNS})
        .shows(at(6, "secondary_dns", &N::secondary_dns)),
    row({"monitorEnabled", "Enable CID Monitoring", monitoring, check_box, 0, &F::monitorEnabled})
        .shows(at(0, "monitoring_enabled", &M::monitoring_enabled))
        .taken_by_checks(),
    row({"accountCode", "Account code", monitoring, text, 0, &F::accountCode})
        .shows(at(1, "account_code", &M::account_code, "Account code can only contain numbers\n"))
        .taken_by_checks(),
    row({"monitorFormat", "Reporting format", monitoring, choice, 0, &F::monitorFormat})
        .shows(at(4, "monitor_format", &M::monitor_format,
                  "Reporting format can only be CSV IP, PATRIOT LS30 or a code from 0 to 3\n"))
        .shown_as(format_name),
    row({"primaryMonitorIp", "Primary Monitor IP", monitoring, text, 32, &F::primaryMonitorIp})
        .shows(at(5, "primary_monitoring_ip", &M::primary_monitoring_ip),
               at(7, "primary_monitoring_url", &M::primary_monitoring_url,
                  "Enter a valid Primary Monitor IP Address or host name\n"))
        .shown_as(address_or_host)
        .taken_by_checks(),
    row({"primaryPoll", "Primary poll code", monitoring, text, 3, &F::primaryPoll})
        .shows(at(2, "primary_poll", &M::primary_poll, "Poll code can only contain numbers\n"))
        .taken_by_checks(),
    row({"secondaryMonitorIp", "Secondary Monitor IP", monitoring, text, 32, &F::secondaryMonitorIp})
        .shows(at(6, "secondary_monitoring_ip", &M::secondary_monitoring_ip),
               at(8, "secondary_monitoring_url", &M::secondary_monitoring_url,
                  "Enter a valid Secondary Monitor IP Address or host name\n"))
        .shown_as(address_or_host)
        .taken_by_checks(),
    row({"secondaryPoll", "Secondary Poll code", monitoring, text, 3, &F::secondaryPoll})
        .shows(at(3, "secondary_poll", &M::secondary_poll, "Poll code can only contain numbers\n"))
        .taken_by_checks(),
    row({"primaryMonitorPort", "Primary Monitor Port", monitoring, text, 5, &F::primaryMonitorPort})
        .shows(at(9, "primary_monitoring_port", &M::primary_monitoring_port))
        .taken_by_checks(),
    row({"secondaryMonitorPort", "Secondary Monitor Port", monitoring, text, 5, &F::secondaryMonitorPort})
        .shows(at(10, "secondary_monitoring_port", &M::secondary_monitoring_port))
        .taken_by_checks(),
    row({"pollTimeHours", "Hours", monitoring, text, 2, &F::pollTimeHours, false, "Poll time"})
        .shows(at(11, "poll_hours", &M::poll_hours))
        .taken_by_checks()
        .named("Poll time Hours"),
    row({"pollTimeMinutes", "Minutes", monitoring, text, 2, &F::pollTimeMinutes, true})
        .shows(at(12, "poll_minutes", &M::poll_minutes))
        .taken_by_checks()
        .named("Poll time Minutes"),
    row({"monitorUser", "Username", monitoring, text, 16, &F::monitorUser})
        .shows(at(13, "monitor_user", &M::monitor_user, "Username can only contain letters\n")),
    row({"monitorPass", "Password", monitoring, text, 16, &F::monitorPass, false, {}, true})
        .shows(at(14, "monitor_pass", &M::monitor_pass, "Password can only contain letters and numbers\n")),
});

// The record member of type T that `member` names, or null for one of the
// other type; const records give a pointer to const.
template <class T, class Net, class Mon>
auto member_in(const RecordMember& member, Net& net, Mon& mon) {
    using Out = std::conditional_t<std::is_const_v<Net>, const T*, T*>;
    // get_if matches on the pointer's type. For `dhcp_enabled`, a bool of network_settings, T =
    // bool succeeds here, while T = std::string fails both tests and ends at null.
    if (const auto* in_net = std::get_if<T network_settings::*>(&member)) return Out(&(net.*(*in_net)));
    if (const auto* in_mon = std::get_if<T monitor_settings::*>(&member)) return Out(&(mon.*(*in_mon)));
    return Out(nullptr);
}

// Gives empty text for a flag and for an unused second record member. The latter holds the
// variant's first alternative, a null pointer to a bool member, so it must not be asked for as a
// bool: member_in() would then follow it.
std::string member_text(const RecordField& record, const network_settings& net, const monitor_settings& mon) {
    if (const std::string* text = member_in<std::string>(record.member, net, mon)) return *text;
    return {};
}

}  // namespace

std::span<const FormField> form_fields() { return fields; }

// The key must match exactly, case included.
const FormField* find_field(std::string_view key) {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const FormField& f) { return f.key == key; });
    return found == fields.end() ? nullptr : &*found;
}

std::span<const RecordField> record_fields(const FormField& field) {
    // The span points into `field` itself, so it is valid only as long as that row is; the table's
    // own rows last for the whole run. For "primaryMonitorIp" it holds two members, the address
    // and the host name.
    return {field.record.data(), field.record[1].name.empty() ? 1u : 2u};
}

std::string_view message_label(const FormField& field) {
    return field.message_label.empty() ? field.label : field.message_label;
}

std::vector<const FormField*> fields_in_string_order() {
    std::vector<const FormField*> ordered;
    ordered.reserve(fields.size());
    for (const FormField& field : fields) ordered.push_back(&field);
    std::stable_sort(ordered.begin(), ordered.end(), [](const FormField* a, const FormField* b) {
        // Places start again at 0 in each group, so the group has to be compared first. Within
        // monitoring the order then differs from the window's: "monitorFormat" (place 4) comes
        // after "primaryPoll" (2) and "secondaryPoll" (3), though the window shows it before them.
        if (a->group != b->group) return a->group < b->group;
        return a->record[0].index < b->record[0].index;
    });
    return ordered;
}

std::vector<StringPlace> string_places(FieldGroup group) {
    // Starts with null pointers in every place, and a place that no row names keeps them, so
    // callers must test `field` before using it.
    std::vector<StringPlace> places(group == network ? network_string_fields : monitor_string_fields);
    for (const FormField& field : fields) {
        if (field.group != group) continue;
        // A row with two members fills two places: "primaryMonitorIp" takes 5 and 7, both pointing
        // back to the same row.
        for (const RecordField& record : record_fields(field)) {
            // A place beyond the string's length is skipped rather than written outside the
            // vector.
            if (record.index < places.size()) places[record.index] = {&field, &record};
        }
    }
    return places;
}

// Meant for text and choice fields: a check box has no text member, so it gives an empty string.
std::string shown_value(const FormField& field, const network_settings& net, const monitor_settings& mon) {
    std::string first = member_text(field.record[0], net, mon);
    switch (field.shown_as) {
    // A code without a name is shown as the raw code, so an unknown value in the module stays
    // visible.
    case format_name: return format_text(first).value_or(first);
    case address_or_host:
        // Both members go in together, since which one is shown depends on what the pair holds; no
        // result becomes an empty box.
        return shown_monitor_address(first, member_text(field.record[1], net, mon)).value_or(std::string());
    case value: break;
    }
    return first;
}

bool record_flag(const FormField& field, const network_settings& net, const monitor_settings& mon) {
    const bool* flag = member_in<bool>(field.record[0].member, net, mon);
    // The null test covers a row whose first record member is text: it reads as false.
    return flag && *flag;
}

bool differs_from_records(const FormField& field, const FormValues& form, const network_settings& net,
                          const monitor_settings& mon) {
    if (const auto* flag = std::get_if<bool FormValues::*>(&field.member)) {
        return form.*(*flag) != record_flag(field, net, mon);
    }
    // FormMember has just two alternatives and the bool one returned above, so this get cannot
    // throw.
    const std::string& text = form.*std::get<std::string FormValues::*>(field.member);
    if (field.shown_as == format_name) return format_code(text) != member_text(field.record[0], net, mon);
    // Compares with what the form would show rather than with one member, so a receiver shown by
    // its host name counts as unchanged while the box still holds that name.
    return text != shown_value(field, net, mon);
}

// Writes the first record member only: for a receiver the typed text goes into the address member,
// and the host name member keeps its value. No check or conversion happens here, so a format is
// stored as the text in the box and not as its code.
void take_as_typed(const FormField& field, const FormValues& form, network_settings& net, monitor_settings& mon) {
    if (const auto* flag = std::get_if<bool FormValues::*>(&field.member)) {
        // When the form's and the record's member types do not match, member_in() gives null and
        // the records stay untouched; the text case below follows the same rule.
        if (bool* member = member_in<bool>(field.record[0].member, net, mon)) *member = form.*(*flag);
        return;
    }
    if (std::string* member = member_in<std::string>(field.record[0].member, net, mon)) {
        *member = form.*std::get<std::string FormValues::*>(field.member);
    }
}

}  // namespace ovrel::form
