// What a Save sends for the fields the installer did not edit: the bytes the
// module gave, also those that are not UTF-8 and those the form has no room
// to show.
#include "app/form/settings_form.h"
#include "app/form/shown_text.h"
#include "module_link/utf8.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ovrel::form {
namespace {

// Checks each row in both directions: the bytes must show as given, and the shown text must turn
// back into the same bytes. Exhaustive short inputs then check the round trip alone.
TEST(ShownTextTest, BytesThatAreNotUtf8ShowAsEscapesAndComeBack) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    // A byte outside valid UTF-8 shows as \x and two upper-case hex digits. A backslash stays as
    // it is unless the text after it would make it read as an escape. So the four characters \x41
    // show as \x5Cx41, where \x5C turns back into the backslash and x41 follows as plain text;
    // without that they would come back as the single byte A.
    const Case cases[] = {
        {"plain", "rx1.example.com", "rx1.example.com"},
        {"a Latin-1 byte", "p\xe4ss9", "p\\xE4ss9"},
        {"UTF-8 stays", "p\xc3\xa4ss9", "p\xc3\xa4ss9"},
        {"a replacement character read as such", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"a stray continuation byte", "a\x80", "a\\x80"},
        {"an unfinished character", "\xe2\x82", "\\xE2\\x82"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a backslash alone", "a\\b", "a\\b"},
        {"a backslash that would read as an escape", "\\x41", "\\x5Cx41"},
        {"the same in lower case", "\\xe4", "\\x5Cxe4"},
        {"a backslash before an escaped byte", "\\\xff", "\\\\xFF"},
        {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_text(c.bytes), c.shown);
        // Text that to_valid_utf8 leaves unchanged is already valid UTF-8, so a text control can
        // hold it.
        EXPECT_EQ(to_valid_utf8(shown_text(c.bytes)), shown_text(c.bytes));
        EXPECT_EQ(typed_bytes(c.shown), c.bytes);
    }
    // Every sequence of up to two bytes, and of three over the bytes that
    // matter to escapes and to UTF-8 lead and continuation bytes.
    std::vector<char> interesting = {'\\', 'x', '4', 'e', 'F', 'g'};
    // The step of 3 from 0x7E lands exactly on 0xFF and adds 44 bytes to the six characters above,
    // 50 in all. The 'g' is there as a character that is not a hex digit.
    for (int b = 0x7E; b <= 0xFF; b += 3) interesting.push_back(static_cast<char>(b));
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The braces build a string of exactly two characters, so zero bytes count as content
            // and do not end it.
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(typed_bytes(shown_text(bytes)), bytes) << std::hex << a << " " << b;
        }
    }
    // Four bytes are as long as one whole escape, so every mix of backslash, x and the chosen
    // digits occurs, 50^4 or 6,250,000 strings.
    for (char a : interesting) {
        for (char b : interesting) {
            for (char c : interesting) {
                for (char d : interesting) {
                    const std::string bytes{a, b, c, d};
                    ASSERT_EQ(typed_bytes(shown_text(bytes)), bytes) << bytes;
                }
            }
        }
    }
}

// An escape needs a lower-case x and two hex digits, which may be in either case. Anything short
// of that stays as literal characters.
TEST(ShownTextTest, TypedEscapesAreBytesAndOtherTextIsItsUtf8) {
    EXPECT_EQ(typed_bytes("p\\xe4ss9"), "p\xe4ss9");
    EXPECT_EQ(typed_bytes("p\xc3\xa4ss9"), "p\xc3\xa4ss9");  // a typed character stays UTF-8
    EXPECT_EQ(typed_bytes("\\x4"), "\\x4");                  // no escape: as typed
    EXPECT_EQ(typed_bytes("\\xg0"), "\\xg0");
    EXPECT_EQ(typed_bytes("\\X41"), "\\X41");
}

// The fields of a settings string, flag first.
std::vector<std::string> fields_of(const std::string& text) {
    // Starts with one empty field so that back() is valid from the first character on.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // Relies on the text ending in a comma: "a,b," splits into a, b and an empty rest, which is
    // dropped. Without that comma the last real field would be lost.
    fields.pop_back();  // after the last comma
    return fields;
}

// What a text control of the window can hold: UTF-8 only.
FormValues through_text_controls(const FormValues& form) {
    // Works on a copy, so the caller can compare the result with the form it passed in. The two
    // tick boxes are not text and pass through as they are.
    FormValues held = form;
    for (std::string* text :
         {&held.staticAddress, &held.subnetMask, &held.primaryGateway, &held.secondaryGateway, &held.primaryDNS,
          &held.secondaryDNS, &held.accountCode, &held.primaryPoll, &held.secondaryPoll, &held.monitorFormat,
          &held.primaryMonitorIp, &held.secondaryMonitorIp, &held.primaryMonitorPort, &held.secondaryMonitorPort,
          &held.pollTimeHours, &held.pollTimeMinutes, &held.monitorUser, &held.monitorPass}) {
        *text = to_valid_utf8(*text);
    }
    return held;
}

// A module that holds bytes another tool put there: not UTF-8 in an address,
// a host name, the user and the password, and both an address and a host
// name for each receiver.
const std::string module_network = "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.\xe4.254,10.0.0.2,8.8.\xff.4,";
// The literal is split after \xe4 because a hex escape takes in all hex digits that follow, and
// the "1" of the host name would become part of it.
const std::string module_monitoring =
    "true,1234,801,802,1,10.0.0.7,10.0.0.8,rx\xe4"
    "1.example.com,rx2.example.com,3000,3001,24,0,st\xe4tion,p\xe4ss9,";

// Runs each case through the whole path: the module's strings are read into the two records,
// fill_form shows them, one field is edited, and save_press writes the form back. The records'
// strings are then compared with the module's, field by field.
TEST(UntouchedFieldsTest, GoBackByteForByteWhateverIsEdited) {
    struct Case {
        const char* name;
        std::function<void(FormValues&)> edit;
        std::set<std::size_t> network_changes;     // string positions, flag 0
        std::set<std::size_t> monitoring_changes;  // likewise
        std::vector<std::string> network_sent;     // the changed positions, in order
        std::vector<std::string> monitoring_sent;
    };
    // Each row makes a single edit and names the positions it may change. Primary DNS, for
    // example, is network position 5, so the other six network fields and all fifteen monitoring
    // fields must come back as read.
    const Case cases[] = {
        {"primary DNS", [](FormValues& f) { f.primaryDNS = "10.0.0.9"; }, {5}, {}, {"10.0.0.9"}, {}},
        {"DHCP", [](FormValues& f) { f.dhcp = true; }, {0}, {}, {"true"}, {}},
        {"account code", [](FormValues& f) { f.accountCode = "4321"; }, {}, {1}, {}, {"4321"}},
        {"poll time", [](FormValues& f) { f.pollTimeMinutes = "30"; }, {}, {12}, {}, {"30"}},
        {"monitoring unticked", [](FormValues& f) { f.monitorEnabled = false; }, {}, {0}, {}, {"false"}},
        {"password", [](FormValues& f) { f.monitorPass = "Rx7pass9"; }, {}, {14}, {}, {"Rx7pass9"}},
        {"gateway typed with an escape",
         [](FormValues& f) { f.secondaryGateway = "10.0.\\xE5.254"; },
         {4},
         {},
         {"10.0.\xe5.254"},
         {}},
        // An edited receiver goes to the address or the host name, and
        // empties the other.
        {"primary receiver by host name",
         [](FormValues& f) { f.primaryMonitorIp = "rx9.example.com"; },
         {},
         {5, 7},
         {},
         {"", "rx9.example.com"}},
        {"secondary receiver by address",
         [](FormValues& f) { f.secondaryMonitorIp = "10.0.0.9"; },
         {},
         {6, 8},
         {},
         {"10.0.0.9", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh records for each case, so no edit carries over into the next.
        network_settings net;
        monitor_settings mon;
        net.set_net_serial(module_network + "\r\n");
        mon.set_mon_serial(module_monitoring + "\r\n");
        FormValues form;
        fill_form(form, mon, net);
        // Checked before the edit, so that passing the form through the text controls below cannot
        // alter a field by itself.
        ASSERT_EQ(through_text_controls(form), form) << "the form shows what a text control cannot hold";
        c.edit(form);

        std::vector<std::string> said;
        const SavePlan plan =
            save_press(through_text_controls(form), net, mon, [&](const std::string& text) { said.push_back(text); });
        ASSERT_TRUE(plan.save) << (said.empty() ? "" : said.front());

        // Runs the same comparison twice, for the network string and then the monitoring string,
        // both taken from the records after save_press has updated them.
        for (const auto& [sent, read, changes, expected] :
             {std::tuple{net.get_string(), module_network, c.network_changes, c.network_sent},
              std::tuple{mon.get_string(), module_monitoring, c.monitoring_changes, c.monitoring_sent}}) {
            const std::vector<std::string> now = fields_of(sent);
            const std::vector<std::string> before = fields_of(read);
            // Equal lengths are needed before before[i] is read below.
            ASSERT_EQ(now.size(), before.size()) << sent;
            std::vector<std::string> changed;
            for (std::size_t i = 0; i < now.size(); ++i) {
                // Fields named in the case are collected in rising position and the others must
                // match byte for byte. For the primary receiver by host name, position 5 gives ""
                // and position 7 gives rx9.example.com, which is the expected pair.
                if (changes.count(i)) {
                    changed.push_back(now[i]);
                } else {
                    EXPECT_EQ(now[i], before[i]) << "field " << i << " of " << read;
                }
            }
            EXPECT_EQ(changed, expected);
        }
    }
}

// The form has one text for each receiver while the record has an address and a host name. Saving
// an untouched receiver must therefore keep both, including the one not shown.
TEST(UntouchedFieldsTest, AMonitorAddressLeftAsShownKeepsBothRecordFields) {
    struct Case {
        const char* ip;
        const char* url;
    };
    const Case cases[] = {
        {"10.0.0.7", "rx1.example.com"},  // shown: the address
        {"0.0.0.0", "rx1.example.com"},   // shown: the host name
        {"0.0.0.0", ""},                  // shown empty
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.url);
        // The address goes to position 5 and the host name to position 7. The secondary receiver
        // has an address only, and the password is empty.
        const std::string read =
            std::string("true,1234,801,802,1,") + c.ip + ",10.0.0.8," + c.url + ",,3000,3001,24,0,station,,";
        network_settings net;
        monitor_settings mon;
        net.set_net_serial("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,\r\n");
        mon.set_mon_serial(read + "\r\n");
        FormValues form;
        fill_form(form, mon, net);
        // Edits an unrelated field, so the save has a change to write while the receiver stays as
        // shown.
        form.accountCode = "4321";

        ASSERT_TRUE(save_press(form, net, mon, [](const std::string&) {}).save);
        EXPECT_EQ(mon.get_string(),
                  std::string("true,4321,801,802,1,") + c.ip + ",10.0.0.8," + c.url + ",,3000,3001,24,0,station,,");
    }
}

}  // namespace
}  // namespace ovrel::form
