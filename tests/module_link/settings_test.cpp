// The network and monitoring records: starting values, parsing, serialising
// and what they write to standard output.
#include "module_link/cfg.h"
#include "ovrel/build_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

namespace ovrel {
namespace {

// Splits on line feeds and drops them, so a final line feed adds no empty last entry. A blank line
// in the middle is kept as an empty string and would fail a comparison with the expected lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Parses into a record that already holds its starting values, so a test can tell a field the
// parse emptied from one it left alone. The returned record also keeps the text it read, which
// get_string() draws on later.
network_settings parsed_net(const std::string& text) {
    network_settings net;
    net.set_net_serial(text);
    return net;
}

// The parse itself writes the record to standard output, so a test of that output must begin its
// capture before calling this.
monitor_settings parsed_mon(const std::string& text) {
    monitor_settings mon;
    mon.set_mon_serial(text);
    return mon;
}

// A valid monitoring string with the field at `position` (string order) replaced.
std::string mon_string_with(std::size_t position, const std::string& value) {
    // Positions count from 0: the flag is 0, the user 13 and the password 14. Each value here
    // passes the reader's checks, so whatever a test sees changed comes from the one field it
    // replaced.
    std::array<std::string, 15> fields = {"true", "1234", "801",  "802", "1", "10.0.0.7", "10.0.0.8", "",
                                          "",     "3000", "3001", "24",  "0", "station",  "pw1"};
    // at() throws for a position past 14, so a wrong row in a test's table fails instead of
    // writing outside the array.
    fields.at(position) = value;
    std::string text;
    // The last field gets its comma too. Without it the line feed added below would become part of
    // that field.
    for (const auto& field : fields) text += field + ",";
    return text + "\n";
}

// This reads state shared by the whole process, not a fresh object, so it holds only while no test
// run earlier in the same process has changed the flag.
TEST(Settings, NobodyIsSignedInAtStart) { EXPECT_FALSE(cfg::LOGGED_IN.load()); }

TEST(NetworkSettings, StartsWithTheDefaultsAndTheBuiltInPassword) {
    const network_settings net;
    EXPECT_TRUE(net.dhcp_enabled);
    EXPECT_EQ(net.static_ip_address, "192.168.1.100");
    EXPECT_EQ(net.subnet_mask, "255.255.25.0");
    EXPECT_EQ(net.primary_gateway, "192.168.1.1");
    EXPECT_EQ(net.secondary_gateway, "192.168.1.254");
    EXPECT_EQ(net.primary_dns, "8.8.8.8");
    EXPECT_EQ(net.secondary_dns, "8.8.4.4");
    EXPECT_EQ(net.password, build_settings::network_password);
    // Seven fields, each with its comma. The password is missing although the record holds one at
    // this point.
    EXPECT_EQ(net.get_string(), "true,192.168.1.100,255.255.25.0,192.168.1.1,192.168.1.254,8.8.8.8,8.8.4.4,");
}

// Nothing was parsed into this record, so there is no earlier text to send back and every position
// comes from the members.
TEST(NetworkSettings, SerialisesAStaticAddress) {
    network_settings net;
    net.dhcp_enabled = false;
    net.static_ip_address = "10.0.0.5";
    net.subnet_mask = "255.255.255.0";
    net.primary_gateway = "10.0.0.1";
    net.secondary_gateway = "10.0.0.254";
    net.primary_dns = "10.0.0.2";
    net.secondary_dns = "10.0.0.3";
    EXPECT_EQ(net.get_string(), "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,");
}

TEST(NetworkSettings, ParsesTheModulesStringAndDropsItsLineEnd) {
    const network_settings net = parsed_net("true,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.2,,\n");
    EXPECT_TRUE(net.dhcp_enabled);
    EXPECT_EQ(net.static_ip_address, "10.0.0.5");
    EXPECT_EQ(net.subnet_mask, "255.255.255.0");
    EXPECT_EQ(net.primary_gateway, "10.0.0.1");
    EXPECT_EQ(net.secondary_gateway, "");
    EXPECT_EQ(net.primary_dns, "10.0.0.2");
    EXPECT_EQ(net.secondary_dns, "");
    EXPECT_EQ(net.password, "");  // the string does not carry it, and a parse empties it
    // The serialised string carries no line end. Whoever needs a complete line adds it, as the
    // tests below do.
    EXPECT_EQ(net.get_string(), "true,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.2,,");
}

TEST(NetworkSettings, OddStrings) {
    // The empty string: DHCP on, every field empty.
    network_settings net = parsed_net("");
    EXPECT_TRUE(net.dhcp_enabled);
    EXPECT_EQ(net.get_string(), "true,,,,,,,");
    // Without the final comma the last field keeps the line end.
    net = parsed_net("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3\n");
    EXPECT_EQ(net.secondary_dns, "10.0.0.3\n");
    // Text after the seventh comma changes nothing.
    net = parsed_net("false,a,b,c,d,e,f,g,h,true\n");
    // Only the text before the first comma counts for the flag, so the later "true" does not
    // switch DHCP on.
    EXPECT_FALSE(net.dhcp_enabled);
    EXPECT_EQ(net.get_string(), "false,a,b,c,d,e,f,");
    // Spaces stay.
    net = parsed_net("f, 10.0.0.5,,,,,,");
    // A single "f" is enough for the flag, and the blank after the first comma belongs to the
    // address: this reader does not trim.
    EXPECT_EQ(net.static_ip_address, " 10.0.0.5");
    // A string cut short leaves the fields it does not reach empty.
    net = parsed_net("false,10.0.0.5,");
    EXPECT_EQ(net.subnet_mask, "");
    EXPECT_EQ(net.secondary_dns, "");
}

// The letters are looked for in lower case only and the last one wins: "ft" is on, "tf" is off.
// With neither letter, as in "F", "1" or "xyz", each record takes its own fallback, which is on
// for DHCP and off for monitoring.
TEST(SettingsFlag, TheLastTOrFBeforeTheFirstCommaDecides) {
    struct Case {
        const char* flag;
        bool network;
        bool monitoring;
    };
    const Case cases[] = {
        {"true", true, true}, {"false", false, false}, {"ft", true, true}, {"tf", false, false}, {"t", true, true},
        {"F", true, false},   {"xyz", true, false},    {"", true, false},  {"1", true, false},   {"  t  ", true, true},
    };
    for (const Case& c : cases) {
        // Commas past the seventh change nothing in a network record, so one tail serves both
        // parsers.
        const std::string rest = ",,,,,,,,,,,,,,,\n";
        EXPECT_EQ(parsed_net(c.flag + rest).dhcp_enabled, c.network) << c.flag;
        EXPECT_EQ(parsed_mon(c.flag + rest).monitoring_enabled, c.monitoring) << c.flag;
    }
}

// Unlike the network record, this one starts without any values. Fallbacks such as 0000 and 801
// appear only once something has been parsed, even an empty string.
TEST(MonitorSettings, AFreshRecordIsEmptyWithReportingOff) {
    const monitor_settings mon;
    EXPECT_FALSE(mon.monitoring_enabled);
    EXPECT_EQ(mon.get_string(), "false,,,,,,,,,,,,,,,");
}

TEST(MonitorSettings, SerialisesInTheStringsOrderAndReadsItBack) {
    monitor_settings mon;
    mon.monitoring_enabled = true;
    mon.account_code = "1234";
    mon.primary_poll = "801";
    mon.secondary_poll = "802";
    mon.monitor_format = "1";
    mon.primary_monitoring_ip = "10.0.0.7";
    mon.secondary_monitoring_ip = "10.0.0.8";
    mon.primary_monitoring_port = "3000";
    mon.secondary_monitoring_port = "3001";
    mon.poll_hours = "24";
    mon.poll_minutes = "0";
    mon.monitor_user = "station";
    const std::string text = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,,";
    EXPECT_EQ(mon.get_string(), text);

    const monitor_settings back = parsed_mon(text + "\n");
    EXPECT_EQ(back.get_string(), text);
    // An unedited record sends back the text it read, so the comparison above would pass even if
    // the parser mixed up its members. These checks look at the members themselves, and 24 and 0
    // differ so that swapped hours and minutes would show.
    EXPECT_EQ(back.poll_hours, "24");
    EXPECT_EQ(back.poll_minutes, "0");
    EXPECT_EQ(back.monitor_format, "1");
}

// A value that fails its check does not reject the string. Only that field takes its fallback:
// 12a4 becomes 0000, 80x becomes 802 and format 5 becomes 1, while their neighbours keep what was
// read.
TEST(MonitorSettings, SanitisesWhatItRead) {
    const monitor_settings mon = parsed_mon("t,12a4,801,80x,5,,,rx-1,ab,3000,,24,,Bob1,,\n");
    EXPECT_TRUE(mon.monitoring_enabled);
    EXPECT_EQ(mon.account_code, "0000");
    EXPECT_EQ(mon.primary_poll, "801");
    EXPECT_EQ(mon.secondary_poll, "802");
    EXPECT_EQ(mon.monitor_format, "1");
    EXPECT_EQ(mon.primary_monitoring_ip, "");
    EXPECT_EQ(mon.secondary_monitoring_ip, "");
    EXPECT_EQ(mon.primary_monitoring_url, "rx-1");
    // Host names are checked as well: "ab" is emptied here, while "back" in the output test
    // further down is kept.
    EXPECT_EQ(mon.secondary_monitoring_url, "");
    EXPECT_EQ(mon.primary_monitoring_port, "3000");
    EXPECT_EQ(mon.secondary_monitoring_port, "");
    EXPECT_EQ(mon.poll_hours, "24");
    EXPECT_EQ(mon.poll_minutes, "");
    EXPECT_EQ(mon.monitor_user, "");
    EXPECT_EQ(mon.monitor_pass, "");
}

TEST(MonitorSettings, TheEmptyStringGetsTheFallbacks) {
    // The second text has neither a "t" nor an "f", so its flag falls back to off just as the
    // empty string's does.
    for (const char* text : {"", "no comma here\n"}) {
        const monitor_settings mon = parsed_mon(text);
        EXPECT_FALSE(mon.monitoring_enabled) << text;
        // Four fields have a fallback that is not empty: the account code, the two poll codes and
        // the format. The others stay empty.
        EXPECT_EQ(mon.get_string(), "false,0000,801,802,1,,,,,,,,,,,") << text;
    }
}

TEST(MonitorSettings, TextAfterTheFifteenthCommaChangesNothing) {
    const std::string text = mon_string_with(0, "true");
    // Takes off the line feed so that the extra text follows the fifteenth comma directly.
    const std::string base = text.substr(0, text.size() - 1);
    EXPECT_EQ(parsed_mon(base + "extra,false,9999\n").get_string(), base);
}

TEST(MonitorSettings, EachCheckedFieldKeepsOrLosesItsValue) {
    struct Case {
        std::size_t position;  // in the string
        std::string value;
        std::string kept_as;  // the field afterwards
    };
    // Each row changes one field of a valid string. The format check looks at the characters and
    // not at the number, so "33" passes. Blanks in an account code are kept, while those around a
    // password are trimmed before its check. The literal with \xB6 is split because a hex escape
    // would otherwise take the following "b" as another digit.
    const Case cases[] = {
        // account code and poll codes: blanks and digits
        {1, "1234", "1234"},
        {1, " 12 ", " 12 "},
        {1, "12a4", "0000"},
        {1, "", "0000"},
        {2, "0801", "0801"},
        {2, "8o1", "801"},
        {3, "80x", "802"},
        {3, "", "802"},
        // format: the digits 0 to 3
        {4, "0", "0"},
        {4, "3", "3"},
        {4, "33", "33"},
        {4, "4", "1"},
        {4, "5", "1"},
        {4, "1a", "1"},
        {4, "", "1"},
        // user: letters only
        {13, "Station", "Station"},
        {13, "Bob1", ""},
        {13, "Bob Smith", ""},
        {13,
         "B\xC3\xB6"
         "b",
         ""},
        // password: trimmed, then letters and digits only
        {14, "pw1", "pw1"},
        {14, " \tAbc123 ", "Abc123"},
        {14, "a-b", ""},
        {14, "a b", ""},
        {14, "   ", ""},
        // addresses, ports and the poll interval are not checked
        {5, "not an address", "not an address"},
        {9, "port?", "port?"},
        {11, "x", "x"},
        {12, "y", "y"},
    };
    for (const Case& c : cases) {
        const monitor_settings mon = parsed_mon(mon_string_with(c.position, c.value));
        // Lays the members out in the order of the string, so that one position selects both the
        // field replaced in the text and the member it ends up in. A change to the string's order
        // has to be made here too.
        const std::array<std::string, 15> fields = {mon.monitoring_enabled ? "true" : "false",
                                                    mon.account_code,
                                                    mon.primary_poll,
                                                    mon.secondary_poll,
                                                    mon.monitor_format,
                                                    mon.primary_monitoring_ip,
                                                    mon.secondary_monitoring_ip,
                                                    mon.primary_monitoring_url,
                                                    mon.secondary_monitoring_url,
                                                    mon.primary_monitoring_port,
                                                    mon.secondary_monitoring_port,
                                                    mon.poll_hours,
                                                    mon.poll_minutes,
                                                    mon.monitor_user,
                                                    mon.monitor_pass};
        EXPECT_EQ(fields.at(c.position), c.kept_as) << "field " << c.position << " \"" << c.value << "\"";
    }
}

// The checks accept one line feed at the very end of a value, and the value is then stored with
// it. Code comparing such a field with "1" would find it different.
TEST(MonitorSettings, AFinalLineFeedPassesTheChecksAndStays) {
    // Without the final comma, the line end becomes part of the last field read.
    monitor_settings mon = parsed_mon("true,1234,801,802,1\n");
    EXPECT_EQ(mon.monitor_format, "1\n");
    mon = parsed_mon("true,1234\n");
    EXPECT_EQ(mon.account_code, "1234\n");
    // "Bob" stands at position 13, the user field, with no comma after it, so the line feed lands
    // there.
    mon = parsed_mon("true,1,2,3,1,,,,,,,,,Bob\n");
    EXPECT_EQ(mon.monitor_user, "Bob\n");
    mon = parsed_mon("true,1,2,3,1\n\n");  // only one line feed is forgiven
    // This is the fallback and not the digit that was read: with two line feeds the value fails
    // its check, and the format's fallback happens to be 1 as well.
    EXPECT_EQ(mon.monitor_format, "1");
}

TEST(MonitorSettings, AHostNameWithACommaIsWrittenUnescaped) {
    monitor_settings mon = parsed_mon(mon_string_with(0, "true"));
    // Set after the parse, because a comma inside the text would have split the field there.
    mon.primary_monitoring_url = "a,b";
    const std::string text = mon.get_string();
    // Fifteen fields give fifteen commas, and the one inside "a,b" makes sixteen. has_fields()
    // refuses a string with that count.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 16);  // one field too many for the module
}

// A Save writes back every field the installer left alone exactly as the
// module holds it, also what the reader cleaned away or spelt its own way.
TEST(SettingsWriteBack, UnchangedFieldsGoBackAsTheyWereRead) {
    const std::string cleaned = "t,12a4,801,80x,5,,,rx-1,ab,3000,,24,,station1,p@ss,";
    monitor_settings mon = parsed_mon(cleaned + "\n");
    // These two must be empty before the next check can mean anything: it shows that values the
    // record no longer displays still go back.
    ASSERT_EQ(mon.monitor_user, "");
    ASSERT_EQ(mon.monitor_pass, "");
    // Even the flag returns as "t" and not as "true", and "80x" is sent although the record shows
    // 802.
    EXPECT_EQ(mon.get_string(), cleaned);

    mon.account_code = "1234";  // one edit: only that field changes
    // Assigning the member is enough to have its new value sent. The other positions still come
    // from the text that was read, so "80x" and "5" are not replaced by their fallbacks.
    EXPECT_EQ(mon.get_string(), "t,1234,801,80x,5,,,rx-1,ab,3000,,24,,station1,p@ss,");
    mon.monitor_user = "Bob";
    mon.monitoring_enabled = false;
    // The changed flag is now spelt out as "false". The password was not touched, so "p@ss" stays
    // although the member is empty.
    EXPECT_EQ(mon.get_string(), "false,1234,801,80x,5,,,rx-1,ab,3000,,24,,Bob,p@ss,");

    // The flag "1" holds neither letter and so reads as DHCP on. It goes back as "1" through edits
    // of other fields, until the flag itself changes.
    const std::string odd_flag = "1,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.2,,";
    network_settings net = parsed_net(odd_flag + "\n");
    EXPECT_EQ(net.get_string(), odd_flag);
    net.primary_gateway = "10.0.0.9";
    EXPECT_EQ(net.get_string(), "1,10.0.0.5,255.255.255.0,10.0.0.9,,10.0.0.2,,");
    net.dhcp_enabled = false;
    EXPECT_EQ(net.get_string(), "false,10.0.0.5,255.255.255.0,10.0.0.9,,10.0.0.2,,");

    // Text after the last field is not the module's setting.
    EXPECT_EQ(parsed_net(odd_flag + "junk,\n").get_string(), odd_flag);
}

// Bytes that are not UTF-8 arrive as they were received. The checks read
// them as not allowed (so a checked field takes its fallback), unchecked
// fields keep them byte for byte, and either way a record with another field
// edited sends them back as read.
TEST(SettingsWriteBack, BytesThatAreNotUtf8AreKeptOrCleanedAndGoBackAsRead) {
    struct Case {
        std::size_t position;  // in the string
        std::string value;
        std::string kept_as;
    };
    // Where a byte is followed by a character that is also a hex digit, the literal is split, or
    // the escape would swallow it. In the format row the "1" afterwards is the fallback, not the
    // value with its bad byte removed.
    const Case cases[] = {
        {14, "p\xe4ss9", ""},
        {14, " p\xe4ss9 ", ""},
        {13, "st\xe4tion", ""},
        {1, "12\xe4", "0000"},
        {4, "1\xff", "1"},
        {7,
         "rx\xe4"
         "1.example.com",
         "rx\xe4"
         "1.example.com"},
        {8,
         "\xe4"
         "bc",
         ""},  // no word boundary before it
        {5, "10.0.\xe4.7", "10.0.\xe4.7"},
        {9, "30\xff", "30\xff"},
        {12, "\xc3", "\xc3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.position));
        const std::string read = mon_string_with(c.position, c.value);
        monitor_settings mon = parsed_mon(read);
        // fields() returns the values in the order of the string, so the position used to build
        // the text also finds the member.
        EXPECT_EQ(mon.fields().at(c.position), c.kept_as);
        const std::string as_read = read.substr(0, read.size() - 1);  // without the line end
        EXPECT_EQ(mon.get_string(), as_read);

        // The edited field must not be the one under test. The account code is edited in every row
        // except those that test it, which edit the user instead.
        const bool edit_user = c.position == 1;
        (edit_user ? mon.monitor_user : mon.account_code) = edit_user ? "Bob" : "4321";
        // Built from the input text and not from the record, so a byte lost in parsing cannot also
        // go missing from the expectation.
        std::string expected = mon_string_with(c.position, c.value);
        expected = expected.substr(0, expected.size() - 1);
        // The commas on both sides make the search match a whole field. The edited field is never
        // the replaced one, so its old value is always there to be found; otherwise replace()
        // would throw.
        const std::string old_field = edit_user ? ",station," : ",1234,";
        const std::string new_field = edit_user ? ",Bob," : ",4321,";
        expected.replace(expected.find(old_field), old_field.size(), new_field);
        EXPECT_EQ(mon.get_string(), expected);
    }

    const std::string net_read = "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.\xe4.254,10.0.0.2,8.8.\xff.4,";
    // The line end is two characters here, and neither of them turns up in a field or in the
    // string sent back.
    network_settings net = parsed_net(net_read + "\r\n");
    EXPECT_EQ(net.secondary_gateway, "10.0.\xe4.254");
    net.primary_dns = "10.0.0.9";
    EXPECT_EQ(net.get_string(), "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.\xe4.254,10.0.0.9,8.8.\xff.4,");
}

TEST(SettingsWriteBack, AStringShortOfFieldsGoesBackAsTheRecordHoldsIt) {
    // Nothing exact to send: the record's own fields, one per position.
    monitor_settings mon = parsed_mon("true,1234,801,802,7\n");
    // The last field read is "7" with the line feed, which fails the format check. In a complete
    // string the original would go back; here the fallback 1 is sent and the missing positions are
    // filled with empty fields.
    EXPECT_EQ(mon.get_string(), "true,1234,801,802,1,,,,,,,,,,,");
    EXPECT_EQ(parsed_net("false,10.0.0.5,").get_string(), "false,10.0.0.5,,,,,,");
}

// read_back() gives the record that a parse of this record's own string would produce, so a caller
// can see in advance which values the reader will clean away.
TEST(SettingsWriteBack, ReadBackShowsWhatTheNextReadOutWillShow) {
    monitor_settings mon = parsed_mon(mon_string_with(13, "station1"));
    EXPECT_EQ(read_back(mon).monitor_user, "");  // as read, so as shown
    mon.monitor_user = "station1";               // typed: the reader would empty it
    // The same result as before the edit, for another reason: "station1" is now the record's own
    // value, and the reader's letters-only check empties it.
    EXPECT_EQ(read_back(mon).monitor_user, "");
    mon.monitor_user = "station";
    EXPECT_EQ(read_back(mon).monitor_user, "station");
    network_settings net = parsed_net("true,10.0.0.5,,,,,,\n");
    net.primary_dns = "1,2";  // shifts every later field
    EXPECT_EQ(read_back(net).primary_dns, "1");
    EXPECT_EQ(read_back(net).secondary_dns, "2");
}

// The text must have exactly as many commas as fields and end in one. "true,,,,,,,x" has the seven
// commas but fails for its last character, and fourteen commas followed by "a,b," make sixteen.
TEST(SettingsStrings, FieldCount) {
    const struct {
        std::string text;
        std::size_t fields;
        bool ok;
    } cases[] = {
        {"true,,,,,,,", network_string_fields, true},
        {"true,,,,,,", network_string_fields, false},
        {"true,,,,,,,,", network_string_fields, false},
        {"true,,,,,,,x", network_string_fields, false},
        {"", network_string_fields, false},
        {"false" + std::string(15, ','), monitor_string_fields, true},
        {"false" + std::string(14, ',') + "a,b,", monitor_string_fields, false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_fields(c.text, c.fields), c.ok) << c.text;
}

TEST(SettingsDump, NetworkLabelsArePaddedTo21) {
    ::testing::internal::CaptureStdout();
    // The result is thrown away: what is tested is the output that the parse writes as it runs.
    parsed_net("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,\n");
    const std::vector<std::string> expected = {
        "DHCP Enabled:        0",        "Static IP:           10.0.0.5",   "Subnet:              255.255.255.0",
        "Primary Gateway:     10.0.0.1", "Secondary Gateway:   10.0.0.254", "Primary DNS:         10.0.0.2",
        "Secondary DNS:       10.0.0.3",
    };
    // The whole list is compared, so a missing, extra or reordered line fails as well as a wrong
    // width.
    EXPECT_EQ(lines_of(::testing::internal::GetCapturedStdout()), expected);
}

TEST(SettingsDump, MonitoringLabelsArePaddedTo29AndThePasswordIsNeverWritten) {
    ::testing::internal::CaptureStdout();
    parsed_mon("true,1234,801,802,2,10.0.0.7,10.0.0.8,rx-1.example,back,3000,3001,24,30,station,Zq7SecretPw,\n");
    // Fetching the captured text also ends the capture, so it is kept for the two checks below.
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The order is not that of the string: the format comes before the addresses, each poll code
    // follows its address, and the minutes precede the hours.
    const std::vector<std::string> expected = {
        "rx-1.example",  // the primary host name as read, before it is checked
        "MONITORING_ENABLED:          1",
        "ACCOUNT_CODE:                1234",
        "MONITOR_FORMAT:              2",
        "PRIMARY_MONITORING_IP:       10.0.0.7",
        "PRIMARY_POLL:                801",
        "SECONDARY_MONITORING_IP:     10.0.0.8",
        "SECONDARY_POLL:              802",
        "PRIMARY_MONITORING_URL:      rx-1.example",
        "SECONDARY_MONITORING_URL:    back",
        "PRIMARY_MONITORING_PORT:     3000",
        "SECONDARY_MONITORING_PORT:   3001",
        "POLL_MINUTES:                30",
        "POLL_HOURS:                  24",
        "MONITOR_USER:                station",
    };
    EXPECT_EQ(lines_of(out), expected);
    // Searches the complete output, so the password would be found under any label or inside
    // another line.
    EXPECT_EQ(out.find("Zq7SecretPw"), std::string::npos);
}

TEST(SettingsDump, TheNetworkPasswordIsNeverWritten) {
    ::testing::internal::CaptureStdout();
    network_settings net;
    net.set_net_serial(net.get_string());
    // The parse above emptied the password. It is put back so that the second parse starts from a
    // record that has one it could write out.
    net.password = std::string(build_settings::network_password);
    net.set_net_serial(net.get_string() + "\n");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(std::string(build_settings::network_password)), std::string::npos);
    EXPECT_EQ(net.get_string().find(std::string(build_settings::network_password)), std::string::npos);
}

}  // namespace
}  // namespace ovrel
