// The settings strings: set_net_serial / set_mon_serial (with the sanitiser)
// and get_string, in both directions.
//
// Input: byte 0 chooses the direction.
//   Even: the rest is a string as the module returns it. It is parsed; the
//     record must equal a reference reading of the string (split at commas);
//     get_string of it must parse back to the very same record (this always
//     holds: a parsed field never holds a comma); and every monitoring field
//     must pass its check or hold its fallback.
//     Then a Save with one field of the settings form edited (byte 0 / 2
//     chooses which): every field of both strings that the edit does not
//     reach goes back byte for byte as the string carried it, bytes that are
//     not UTF-8 included, and the form shows the records as valid UTF-8.
//   Odd: the rest makes a record, field by field (FuzzedDataProvider), as the
//     settings form would fill it. get_string, then a parse, must give the
//     record back, except for what the string format cannot carry:
//
// What the string format cannot carry (and the odd direction skips exactly
// these records):
//   - a comma inside any text field: there is no quoting or escaping, so the
//     comma ends the field and every later field shifts by one (for the
//     network record this is checked to change the record every time);
// and what the string carries but the reading side does not keep as it is:
//   - the network record's password: never part of the string; a parse
//     empties it;
//   - monitoring values that fail the reader's checks (an account or poll code
//     with other than digits and blanks, a format other than digits 0-3, a
//     host name that fails the host-name pattern, a user other than ASCII
//     letters, a password other than ASCII letters and digits): the reader
//     puts the fallback in their place, and a password loses surrounding
//     blanks. These are compared with the sanitised record instead of skipped.
// A carriage return or line feed inside a field is carried by the string
// itself; it is the link that cannot send a CR (the command would end there)
// nor read back an LF (the module's reply line would end there).

#include "app/form/settings_form.h"
#include "fuzz/fuzz_check.h"
#include "module_link/cfg.h"
#include "module_link/settings_sanitiser.h"
#include "module_link/utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using ovrel::monitor_settings;
using ovrel::network_settings;

template <typename Net>
auto net_fields(Net& n) {
    using Text = std::conditional_t<std::is_const_v<Net>, const std::string, std::string>;
    return std::array<Text*, 6>{&n.static_ip_address, &n.subnet_mask, &n.primary_gateway,
                                &n.secondary_gateway, &n.primary_dns, &n.secondary_dns};
}

// In the order of the monitoring string.
template <typename Mon>
auto mon_fields(Mon& m) {
    using Text = std::conditional_t<std::is_const_v<Mon>, const std::string, std::string>;
    return std::array<Text*, 14>{&m.account_code,
                                 &m.primary_poll,
                                 &m.secondary_poll,
                                 &m.monitor_format,
                                 &m.primary_monitoring_ip,
                                 &m.secondary_monitoring_ip,
                                 &m.primary_monitoring_url,
                                 &m.secondary_monitoring_url,
                                 &m.primary_monitoring_port,
                                 &m.secondary_monitoring_port,
                                 &m.poll_hours,
                                 &m.poll_minutes,
                                 &m.monitor_user,
                                 &m.monitor_pass};
}

template <typename Fields>
bool same_fields(const Fields& a, const Fields& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (*a[i] != *b[i]) return false;
    return true;
}

bool same(const network_settings& a, const network_settings& b) {
    return a.dhcp_enabled == b.dhcp_enabled && a.password == b.password && same_fields(net_fields(a), net_fields(b));
}

bool same(const monitor_settings& a, const monitor_settings& b) {
    return a.monitoring_enabled == b.monitoring_enabled && same_fields(mon_fields(a), mon_fields(b));
}

// The string read by its rules, independently: split at every comma; the
// flag is the last 't' or 'f' of the first piece; field k is piece k.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == ',')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

bool flag_of(const std::string& first_piece, bool reset) {
    const auto at = first_piece.find_last_of("tf");
    return at == std::string::npos ? reset : first_piece[at] == 't';
}

std::size_t commas(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), ',')); }

bool digits_or_blanks(const std::string& s) {
    return ovrel::sanitiser::whole_field_of(s, ovrel::sanitiser::is_digit_or_space);
}

void check_sanitised(const monitor_settings& m) {
    using namespace ovrel::sanitiser;
    FUZZ_CHECK(digits_or_blanks(m.account_code), m.account_code);
    FUZZ_CHECK(digits_or_blanks(m.primary_poll), m.primary_poll);
    FUZZ_CHECK(digits_or_blanks(m.secondary_poll), m.secondary_poll);
    FUZZ_CHECK(whole_field_of(m.monitor_format, is_format_digit), m.monitor_format);
    FUZZ_CHECK(m.primary_monitoring_url.empty() || matches_host_name(m.primary_monitoring_url), "primary host");
    FUZZ_CHECK(m.secondary_monitoring_url.empty() || matches_host_name(m.secondary_monitoring_url), "secondary host");
    FUZZ_CHECK(m.monitor_user.empty() || whole_field_of(m.monitor_user, is_ascii_letter), m.monitor_user);
    FUZZ_CHECK(m.monitor_pass.empty() || whole_field_of(m.monitor_pass, is_ascii_alnum), "password");
    FUZZ_CHECK(trim_white_space(m.monitor_pass) == m.monitor_pass, "password keeps surrounding blanks");
}

using ovrel::form::FormValues;

// One field of the form edited, and the fields of the two strings (flag 0)
// that the edit may change; -1 for none.
struct FormEdit {
    void (*apply)(FormValues&);
    int network_field;
    std::array<int, 2> monitoring_fields;
};

const FormEdit form_edits[] = {
    {[](FormValues& f) { f.dhcp = !f.dhcp; }, 0, {-1, -1}},
    {[](FormValues& f) { f.staticAddress = "10.0.0.99"; }, 1, {-1, -1}},
    {[](FormValues& f) { f.subnetMask = "255.255.0.0"; }, 2, {-1, -1}},
    {[](FormValues& f) { f.primaryGateway = "10.0.0.99"; }, 3, {-1, -1}},
    {[](FormValues& f) { f.secondaryGateway = "10.0.0.99"; }, 4, {-1, -1}},
    {[](FormValues& f) { f.primaryDNS = "10.0.0.99"; }, 5, {-1, -1}},
    {[](FormValues& f) { f.secondaryDNS = "10.0.0.99"; }, 6, {-1, -1}},
    {[](FormValues& f) { f.monitorEnabled = !f.monitorEnabled; }, -1, {0, -1}},
    {[](FormValues& f) { f.accountCode = "4321"; }, -1, {1, -1}},
    {[](FormValues& f) { f.primaryPoll = "811"; }, -1, {2, -1}},
    {[](FormValues& f) { f.secondaryPoll = "812"; }, -1, {3, -1}},
    {[](FormValues& f) { f.monitorFormat = f.monitorFormat == "CSV IP" ? "PATRIOT LS30" : "CSV IP"; }, -1, {4, -1}},
    {[](FormValues& f) { f.primaryMonitorIp = "10.0.0.99"; }, -1, {5, 7}},
    {[](FormValues& f) { f.secondaryMonitorIp = "rx9.example.com"; }, -1, {6, 8}},
    {[](FormValues& f) { f.primaryMonitorPort = "4000"; }, -1, {9, -1}},
    {[](FormValues& f) { f.secondaryMonitorPort = "4001"; }, -1, {10, -1}},
    {[](FormValues& f) { f.pollTimeHours = "12"; }, -1, {11, -1}},
    {[](FormValues& f) { f.pollTimeMinutes = "30"; }, -1, {12, -1}},
    {[](FormValues& f) { f.monitorUser = "abc"; }, -1, {13, -1}},
    {[](FormValues& f) { f.monitorPass = "abc1"; }, -1, {14, -1}},
};

// The first `count` fields of a string as the reader sees them (flag first).
std::vector<std::string> first_fields(const std::string& text, std::size_t count) {
    std::vector<std::string> pieces = split(text);
    pieces.resize(count);
    return pieces;
}

void check_form_texts(const FormValues& f) {
    for (const std::string* t :
         {&f.staticAddress, &f.subnetMask, &f.primaryGateway, &f.secondaryGateway, &f.primaryDNS, &f.secondaryDNS,
          &f.accountCode, &f.primaryPoll, &f.secondaryPoll, &f.monitorFormat, &f.primaryMonitorIp,
          &f.secondaryMonitorIp, &f.primaryMonitorPort, &f.secondaryMonitorPort, &f.pollTimeHours, &f.pollTimeMinutes,
          &f.monitorUser, &f.monitorPass}) {
        FUZZ_CHECK(ovrel::to_valid_utf8(*t) == *t,
                   "the form shows what a text control cannot hold: " + ovrel::fuzz::hex(*t));
    }
}

// A Save with one field of the form edited leaves every other field of both
// strings as the module sent it.
void untouched_fields_go_back(const std::string& text, const FormEdit& edit) {
    network_settings net;
    monitor_settings mon;
    net.parse(text);
    mon.parse(text);
    // What goes back for a field left alone: the string's own bytes when it
    // carried every field, else what the record made of it.
    const auto net_read = commas(text) >= 7 ? first_fields(text, 7) : first_fields(net.get_string(), 7);
    const auto mon_read = commas(text) >= 15 ? first_fields(text, 15) : first_fields(mon.get_string(), 15);
    FormValues shown;
    ovrel::form::fill_form(shown, mon, net);
    check_form_texts(shown);

    FormValues form = shown;
    edit.apply(form);
    network_settings net_saved = net;
    monitor_settings mon_saved = mon;
    const bool saved = ovrel::form::save_press(form, net_saved, mon_saved, [](const std::string&) {}).save;
    const auto net_now = first_fields(net_saved.get_string(), 7);
    const auto mon_now = first_fields(mon_saved.get_string(), 15);
    for (std::size_t k = 0; k < 7; ++k) {
        if (saved && static_cast<int>(k) == edit.network_field) continue;
        FUZZ_CHECK(net_now[k] == net_read[k], "network field " + std::to_string(k) + " was " +
                                                  ovrel::fuzz::hex(net_read[k]) + ", sent " +
                                                  ovrel::fuzz::hex(net_now[k]));
    }
    for (std::size_t k = 0; k < 15; ++k) {
        const int field = static_cast<int>(k);
        if (saved && (field == edit.monitoring_fields[0] || field == edit.monitoring_fields[1])) continue;
        FUZZ_CHECK(mon_now[k] == mon_read[k], "monitoring field " + std::to_string(k) + " was " +
                                                  ovrel::fuzz::hex(mon_read[k]) + ", sent " +
                                                  ovrel::fuzz::hex(mon_now[k]));
    }
}

void from_string(const std::string& text, std::size_t edit) {
    // Network.
    network_settings net;
    net.set_net_serial(text);
    const auto pieces = split(text);
    FUZZ_CHECK(net.dhcp_enabled == flag_of(pieces[0], true), "network flag");
    const auto nf = net_fields(net);
    for (std::size_t k = 0; k < nf.size(); ++k) {
        const std::string want = k + 1 < pieces.size() ? pieces[k + 1] : std::string();
        FUZZ_CHECK(*nf[k] == want, "network field " + std::to_string(k + 1) + " is \"" + *nf[k] + "\"");
    }
    FUZZ_CHECK(net.password.empty(), "a parse leaves the network password set");
    const std::string net_string = net.get_string();
    FUZZ_CHECK(commas(net_string) == 7, net_string);
    network_settings net_back;
    net_back.set_net_serial(net_string);
    FUZZ_CHECK(same(net, net_back), "network record changed by get_string and a parse: " + net_string);
    FUZZ_CHECK(net_back.get_string() == net_string, net_string);

    // Monitoring: the same reading, then the sanitiser.
    monitor_settings mon;
    mon.set_mon_serial(text);
    monitor_settings want;
    want.monitoring_enabled = flag_of(pieces[0], false);
    const auto wf = mon_fields(want);
    for (std::size_t k = 0; k < wf.size(); ++k) *wf[k] = k + 1 < pieces.size() ? pieces[k + 1] : std::string();
    ovrel::sanitiser::sanitise(want);
    FUZZ_CHECK(same(mon, want), "monitoring record differs from the split-and-sanitise reading");
    check_sanitised(mon);
    const std::string mon_string = mon.get_string();
    FUZZ_CHECK(commas(mon_string) == 15, mon_string);
    monitor_settings mon_back;
    mon_back.set_mon_serial(mon_string);
    FUZZ_CHECK(same(mon, mon_back), "monitoring record changed by get_string and a parse: " + mon_string);
    FUZZ_CHECK(mon_back.get_string() == mon_string, mon_string);

    untouched_fields_go_back(text, form_edits[edit % std::size(form_edits)]);
}

bool any_comma(const std::vector<std::string*>& fields) {
    for (const std::string* f : fields)
        if (f->find(',') != std::string::npos) return true;
    return false;
}

void from_record(FuzzedDataProvider& in) {
    network_settings net;
    net.dhcp_enabled = in.ConsumeBool();
    for (std::string* f : net_fields(net)) *f = in.ConsumeRandomLengthString(40);
    net.password = in.ConsumeRandomLengthString(12);
    monitor_settings mon;
    mon.monitoring_enabled = in.ConsumeBool();
    for (std::string* f : mon_fields(mon)) *f = in.ConsumeRandomLengthString(40);

    const auto nf = net_fields(net);
    network_settings net_back;
    net_back.set_net_serial(net.get_string());
    if (!any_comma({nf.begin(), nf.end()})) {
        network_settings want = net;
        want.password.clear();
        FUZZ_CHECK(same(net_back, want), "a network record without commas did not come back: " + net.get_string());
    } else {
        FUZZ_CHECK(!same(net_back, net), "a comma in a network field went through unchanged");
    }

    const auto mf = mon_fields(mon);
    if (!any_comma({mf.begin(), mf.end()})) {
        monitor_settings want = mon;
        ovrel::sanitiser::sanitise(want);
        monitor_settings mon_back;
        mon_back.set_mon_serial(mon.get_string());
        FUZZ_CHECK(same(mon_back, want),
                   "a monitoring record without commas did not come back as sanitised: " + mon.get_string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovrel::fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        from_string(std::string(reinterpret_cast<const char*>(data + 1), size - 1), data[0] / 2);
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        from_record(in);
    }
    return 0;
}
