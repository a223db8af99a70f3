// Settings profiles: what Export writes, and what Import and write --from
// take from a file, or why they take nothing.
#include "app/form/profile.h"

#include "app/form/settings_file.h"
#include "app/form/settings_json.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel::form {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The form after a read-out of a module that reports to two receivers.
FormValues module_form() {
    FormValues form;
    form.dhcp = false;
    form.staticAddress = "10.0.0.5";
    form.subnetMask = "255.255.255.0";
    form.primaryGateway = "10.0.0.1";
    form.secondaryGateway = "10.0.0.254";
    form.primaryDNS = "10.0.0.2";
    form.secondaryDNS = "10.0.0.3";
    form.monitorEnabled = true;
    form.accountCode = "1234";
    form.primaryPoll = "801";
    form.secondaryPoll = "802";
    form.monitorFormat = "CSV IP";
    form.primaryMonitorIp = "10.0.0.7";
    // The second receiver is a host name while the first is a dotted address, so the round trip
    // covers both kinds of text that a receiver field can hold.
    form.secondaryMonitorIp = "rx2.example.com";
    form.primaryMonitorPort = "3000";
    form.secondaryMonitorPort = "3001";
    form.pollTimeHours = "24";
    form.pollTimeMinutes = "0";
    form.monitorUser = "station";
    // The export test searches the whole profile text for this password, so no other value here
    // may contain it.
    form.monitorPass = "Rx7pass9";
    return form;
}

// Another module's form, differing in every field.
FormValues other_form() {
    // Each of the 20 fields needs a value unlike its partner in module_form(). The export test
    // expects 20 changed keys, so one shared value would give 19, and a new form field has to be
    // set in both functions and added to that count.
    FormValues form;
    form.dhcp = true;
    form.staticAddress = "192.168.1.100";
    form.subnetMask = "255.255.0.0";
    form.primaryGateway = "192.168.1.1";
    form.secondaryGateway = "192.168.1.254";
    form.primaryDNS = "8.8.8.8";
    form.secondaryDNS = "8.8.4.4";
    form.monitorEnabled = false;
    form.accountCode = "0000";
    form.primaryPoll = "701";
    form.secondaryPoll = "702";
    form.monitorFormat = "PATRIOT LS30";
    form.primaryMonitorIp = "0.0.0.0";
    form.secondaryMonitorIp = "0.0.0.1";
    form.primaryMonitorPort = "4000";
    form.secondaryMonitorPort = "4001";
    form.pollTimeHours = "12";
    form.pollTimeMinutes = "30";
    form.monitorUser = "other";
    form.monitorPass = "Other1";
    return form;
}

// Puts the settings into the outer object that read_profile() accepts, with the right format name
// and version 1, so that a refusal has to come from the settings. The argument may be any JSON
// value: one case passes an array to show that settings must be an object.
std::string profile_with(const nlohmann::json& settings) {
    return nlohmann::json{{"format", "ovrel-settings-profile"}, {"version", 1}, {"settings", settings}}.dump();
}

TEST(Profile, ExportedFormComesBackWholeWithThePasswordOnlyWhenAsked) {
    const std::string with = profile_json(module_form(), true);
    const nlohmann::json document = nlohmann::json::parse(with);
    EXPECT_EQ(document["format"], "ovrel-settings-profile");
    EXPECT_EQ(document["version"], 1);
    // The settings and nothing else: no identity (MAC, serial number, firmware).
    EXPECT_EQ(document.size(), 3u);
    EXPECT_EQ(document["settings"], nlohmann::json(settings_json(module_form(), true)));
    EXPECT_EQ(document["settings"]["monitorPass"], "Rx7pass9");

    // Reading over a form that differs everywhere shows that each value really comes from the
    // file: a field the reader skipped would keep other_form()'s value and fail the comparison.
    const ProfileResult back = read_profile(with, other_form());
    // ASSERT and not EXPECT, since the next line dereferences form, which holds nothing after a
    // refusal.
    ASSERT_TRUE(back.form) << back.reason;
    EXPECT_EQ(*back.form, module_form());
    EXPECT_EQ(back.changed, differing_keys(other_form(), module_form()));
    // The comparison above uses differing_keys() itself for the expected list, so a field that
    // function forgot could go unnoticed there; the fixed count catches it.
    EXPECT_EQ(back.changed.size(), 20u);

    const std::string without = profile_json(module_form(), false);
    // The text is searched as a whole, so neither the key nor the value may appear anywhere in it,
    // not even as an empty entry.
    EXPECT_THAT(without, ::testing::Not(HasSubstr("monitorPass")));
    EXPECT_THAT(without, ::testing::Not(HasSubstr("Rx7pass9")));
    const ProfileResult kept = read_profile(without, other_form());
    ASSERT_TRUE(kept.form) << kept.reason;
    EXPECT_EQ(kept.form->monitorPass, "Other1");  // the form's own password stays
    FormValues expected = module_form();
    expected.monitorPass = "Other1";
    EXPECT_EQ(*kept.form, expected);
}

TEST(Profile, KeysTheFileLacksKeepTheFormsValues) {
    // Three ways to give a key: a string is taken as it is, the number 12 becomes the text "12",
    // and null counts as a key the file lacks, so accountCode stays "1234" and is not among the
    // changed keys.
    const ProfileResult result = read_profile(
        profile_with({{"primaryDNS", "10.0.0.9"}, {"pollTimeHours", 12}, {"accountCode", nullptr}}), module_form());
    ASSERT_TRUE(result.form) << result.reason;
    FormValues expected = module_form();
    expected.primaryDNS = "10.0.0.9";
    expected.pollTimeHours = "12";
    EXPECT_EQ(*result.form, expected);
    // nlohmann::json sorts object keys, so the text holds pollTimeHours before primaryDNS. The
    // expected order is the other way round: changed does not follow the order of the file.
    EXPECT_THAT(result.changed, ElementsAre("primaryDNS", "pollTimeHours"));

    // The same values as the form's: taken, nothing changed.
    const ProfileResult same = read_profile(profile_with({{"primaryDNS", "10.0.0.2"}}), module_form());
    ASSERT_TRUE(same.form);
    EXPECT_TRUE(same.changed.empty());
    // An escape in either case of hex digits is the byte the form shows.
    const ProfileResult escaped = read_profile(profile_with({{"monitorUser", "st\\x61tion"}}), module_form());
    ASSERT_TRUE(escaped.form);
    // The doubled backslash puts the four characters \x61 into the value. Hexadecimal 61 is the
    // letter a, so the text read equals the form's "station" and counts as no change.
    EXPECT_EQ(escaped.form->monitorUser, "station");
    EXPECT_TRUE(escaped.changed.empty());
}

TEST(Profile, AFileThatIsNoUsableProfileGivesItsReasonAndNothingElse) {
    // Settings that are fine by themselves: the cases built on this object are refused for what
    // surrounds it.
    const nlohmann::json good = {{"primaryDNS", "10.0.0.9"}};
    // The cases with a bad key also carry a valid primaryDNS, so an empty form and no changed keys
    // show that a file is taken whole or not at all. The too large text is the limit in blanks
    // plus "{}", two bytes over; blanks before a value are valid JSON, so without the size check
    // it would parse and get another reason. A version that is missing or a string gets the
    // general reason, while the number 2 is named in a reason of its own.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"not JSON", "format=ovrel-settings-profile", "The file is not JSON."},
        {"empty", "", "The file is not JSON."},
        {"nested too deep", std::string(100, '[') + std::string(100, ']'), "The file nests deeper than 16 levels."},
        {"too large", std::string(settings_file_size_limit, ' ') + "{}", "The file is larger than 1 MiB."},
        {"a list", "[1, 2]", "The file is not a settings profile of this program."},
        {"a plain settings object", good.dump(), "The file is not a settings profile of this program."},
        {"another format", nlohmann::json{{"format", "ovrel-firmware"}, {"version", 1}, {"settings", good}}.dump(),
         "The file is not a settings profile of this program."},
        {"no version", nlohmann::json{{"format", "ovrel-settings-profile"}, {"settings", good}}.dump(),
         "The file is not a settings profile of this program."},
        {"a version as text",
         nlohmann::json{{"format", "ovrel-settings-profile"}, {"version", "1"}, {"settings", good}}.dump(),
         "The file is not a settings profile of this program."},
        {"another version",
         nlohmann::json{{"format", "ovrel-settings-profile"}, {"version", 2}, {"settings", good}}.dump(),
         "The file is a settings profile of version 2; this program reads version 1."},
        {"no settings", nlohmann::json{{"format", "ovrel-settings-profile"}, {"version", 1}}.dump(),
         "The file is not a settings profile of this program."},
        {"settings not an object", profile_with(nlohmann::json::array({good})),
         "The file is not a settings profile of this program."},
        {"an unknown key", profile_with({{"primaryDNS", "10.0.0.9"}, {"primaryDSN", "10.0.0.8"}}),
         "The file holds the setting \"primaryDSN\", which this program does not know."},
        {"identity", profile_with({{"primaryDNS", "10.0.0.9"}, {"mac_address", "00:1A:2B:3C:4D:5E"}}),
         "The file holds the setting \"mac_address\", which this program does not know."},
        {"a switch as text", profile_with({{"primaryDNS", "10.0.0.9"}, {"dhcp", "false"}}),
         "The setting \"dhcp\" must be true or false."},
        {"a text as a fraction", profile_with({{"primaryDNS", "10.0.0.9"}, {"accountCode", 12.5}}),
         "The setting \"accountCode\" must be a string."},
        {"a text as an object", profile_with({{"primaryDNS", "10.0.0.9"}, {"monitorUser", {{"a", 1}}}}),
         "The setting \"monitorUser\" must be a string."},
    };
    for (const auto& c : cases) {
        const ProfileResult result = read_profile(c.text, module_form());
        EXPECT_FALSE(result.form) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        EXPECT_TRUE(result.changed.empty()) << c.name;
    }
}

// The checks of Save config run on what the file gives, each value named by
// its label; the values of the form the file does not give are not blamed.
TEST(Profile, AValueSaveConfigWouldRefuseIsNamedWithWhatItsCheckSays) {
    // Each expected line is the field's label, then the message of the Save config check fitted
    // into one line: the line break inside the static address message becomes a semicolon, and the
    // closing "Invalid Settings" is left out.
    const struct {
        const char* name;
        nlohmann::json settings;
        std::vector<std::string> lines;  // empty: taken
    } cases[] = {
        {"a port out of range",
         {{"primaryMonitorPort", "70000"}},
         {"Primary Monitor Port: Port must be from 1 to 65535"}},
        {"hours and minutes too large",
         {{"pollTimeHours", "25"}, {"pollTimeMinutes", "60"}},
         {"Poll time Hours: Poll hours must be less than 24", "Poll time Minutes: Poll Minutes must be less than 60"}},
        {"a comma in the user name",
         {{"monitorUser", "st,ation"}},
         {"Username: Username can not contain commas or control characters"}},
        {"a user name the module would not keep",
         {{"monitorUser", "station1"}},
         {"Username: Username can only contain letters"}},
        {"a password too long",
         {{"monitorPass", "abcdefghijklmnop"}},
         {"Password: user or pass too long, max 16 characters"}},
        {"a static address out of range, DHCP off",
         {{"dhcp", false}, {"staticAddress", "10.0.0.300"}},
         {"Static IP Address: Invalid Static IP Address; numbers must be 0 to 255"}},
        {"a control character in a gateway",
         {{"primaryGateway", "10.0.0.1\t"}},
         {"Primary Gateway: Primary Gateway can not contain commas or control characters"}},
        // Save config checks monitoring values only with monitoring ticked,
        // and the static address only without DHCP: taken as it would.
        {"a bad port, monitoring off", {{"monitorEnabled", false}, {"primaryMonitorPort", "70000"}}, {}},
        {"a bad static address, DHCP on", {{"dhcp", true}, {"staticAddress", "10.0.0.300"}}, {}},
        // An address not in dotted form is only warned about by Save config.
        {"a gateway not in dotted form", {{"primaryGateway", "gateway"}}, {}},
    };
    for (const auto& c : cases) {
        // module_form() has DHCP off and monitoring on, so the checks of the static address and
        // the monitoring values apply unless the case switches them itself.
        const ProfileResult result = read_profile(profile_with(c.settings), module_form());
        if (c.lines.empty()) {
            EXPECT_TRUE(result.form) << c.name << ": " << result.reason;
            continue;
        }
        EXPECT_FALSE(result.form) << c.name;
        // The refusal is one text with a heading and a line per bad value, so the case with hours
        // 25 and minutes 60 expects three lines.
        std::string expected = "The file holds values the form would refuse:";
        for (const std::string& line : c.lines) expected += "\n" + line;
        EXPECT_EQ(result.reason, expected) << c.name;
    }

    // A form holding a value Save config would refuse does not stop a file
    // that does not give it.
    FormValues edited = module_form();
    edited.primaryMonitorPort = "70000";
    const ProfileResult result = read_profile(profile_with({{"primaryDNS", "10.0.0.9"}}), edited);
    EXPECT_TRUE(result.form) << result.reason;
}

}  // namespace
}  // namespace ovrel::form
