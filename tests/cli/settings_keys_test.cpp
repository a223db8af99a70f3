/*
 * Checks the table through which settings are read and written by key name: a FormValues becomes
 * JSON or text, and keys with values go back into one. set_setting and set_settings return nothing
 * on success and a reason on refusal, and a refused call must leave the form as it was, which the
 * tests show by comparing whole forms. The key order and the one secret key are pinned as well,
 * because both shape what a script gets.
 */
#include "app/cli/settings_keys.h"

#include <gtest/gtest.h>

namespace ovrel::cli {
namespace {

using form::FormValues;

// Tests call this again whenever they need an untouched copy to compare a changed form with.
FormValues sample() {
    FormValues form;
    form.dhcp = false;
    form.staticAddress = "10.0.0.5";
    form.monitorEnabled = true;
    form.primaryMonitorPort = "3000";
    form.monitorFormat = "CSV IP";
    form.monitorPass = "Rx7pass9";
    return form;
}

TEST(SettingsKeys, JsonRoundTripsEveryKeyAndHidesThePasswordUnlessAsked) {
    const FormValues form = sample();
    const nlohmann::json shown = settings_json(form, true);
    // Comparing the sizes catches a key that is in the table but never reaches the JSON.
    EXPECT_EQ(shown.size(), setting_keys().size());
    EXPECT_EQ(shown["dhcp"], false);
    EXPECT_EQ(shown["monitorPass"], "Rx7pass9");

    const nlohmann::json hidden = settings_json(form, false);
    // The key is absent, not blank: an empty text is a value like any other and would be stored
    // over the password when written back.
    EXPECT_FALSE(hidden.contains("monitorPass"));

    // What read --json prints, written back, changes nothing; the hidden
    // password stays as the module holds it.
    FormValues back = form;
    EXPECT_EQ(set_settings(back, hidden), std::nullopt);
    EXPECT_EQ(back, form);
    // Starting from a default form shows that the JSON carries all the values, since none of them
    // were there before.
    FormValues blank;
    EXPECT_EQ(set_settings(blank, shown), std::nullopt);
    EXPECT_EQ(blank, form);
}

TEST(SettingsKeys, SetTakesTextAndTruthValues) {
    struct Case {
        std::string key, text;
        std::optional<std::string> stored;  // nothing: refused
    };
    // The words for a check box are stored as a truth value and read back as true or false, so OFF
    // comes back as false. 70000 is above the highest port, 65535, and is still stored.
    const std::vector<Case> cases{
        {"dhcp", "true", "true"},
        {"dhcp", "OFF", "false"},
        {"monitorEnabled", "0", "false"},
        {"dhcp", "maybe", std::nullopt},
        {"subnetMask", "255.0.0.0", "255.0.0.0"},
        // The save's checks judge a value, not the key table.
        {"primaryMonitorPort", "70000", "70000"},
        {"primaryMonitorIp", "", ""},
        {"nosuch", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        FormValues form = sample();
        const auto reason = set_setting(form, c.key, c.text);
        if (c.stored) {
            EXPECT_EQ(reason, std::nullopt) << c.key << "=" << c.text;
            EXPECT_EQ(setting_text(form, c.key), c.stored) << c.key << "=" << c.text;
        } else {
            EXPECT_NE(reason, std::nullopt) << c.key << "=" << c.text;
            EXPECT_EQ(form, sample()) << "a refused value changes nothing";
        }
    }
}

TEST(SettingsKeys, AJsonFileWithOneBadMemberChangesNothing) {
    // The first three objects pair a good subnetMask with one bad member, and the good one must
    // not be stored either. Unlike set_setting, which takes words such as OFF, the JSON form
    // refuses text for dhcp.
    const std::vector<nlohmann::json> bad{
        {{"subnetMask", "255.0.0.0"}, {"dhcp", "no"}},        // a check box wants a boolean
        {{"subnetMask", "255.0.0.0"}, {"accountCode", 1.5}},  // not a whole number
        {{"subnetMask", "255.0.0.0"}, {"bogus", "x"}},
        nlohmann::json::array({1, 2}),
    };
    for (const nlohmann::json& settings : bad) {
        FormValues form = sample();
        EXPECT_NE(set_settings(form, settings), std::nullopt) << settings.dump();
        EXPECT_EQ(form, sample()) << settings.dump();
    }
    FormValues form = sample();
    // A whole number is stored as its text, 3005, and a null leaves the member as it stood, so
    // only the port differs from the sample.
    ASSERT_EQ(set_settings(form, {{"primaryMonitorPort", 3005}, {"staticAddress", nullptr}}), std::nullopt);
    EXPECT_EQ(form.primaryMonitorPort, "3005");
    EXPECT_EQ(form.staticAddress, "10.0.0.5");
    EXPECT_EQ(differing_keys(sample(), form), std::vector<std::string>{"primaryMonitorPort"});
}

// Scripts read the keys in this order (read, the changes a write reports):
// the order of the settings strings, not the window's.
TEST(SettingsKeys, KeysKeepTheOrderScriptsSeeAndOneIsSecret) {
    const std::vector<std::string> order{"dhcp",
                                         "staticAddress",
                                         "subnetMask",
                                         "primaryGateway",
                                         "secondaryGateway",
                                         "primaryDNS",
                                         "secondaryDNS",
                                         "monitorEnabled",
                                         "accountCode",
                                         "primaryPoll",
                                         "secondaryPoll",
                                         "monitorFormat",
                                         "primaryMonitorIp",
                                         "secondaryMonitorIp",
                                         "primaryMonitorPort",
                                         "secondaryMonitorPort",
                                         "pollTimeHours",
                                         "pollTimeMinutes",
                                         "monitorUser",
                                         "monitorPass"};
    EXPECT_EQ(setting_keys(), order);

    // Every key differing: all of them, in the same order.
    FormValues other;
    // The two check boxes are flipped directly because set_setting would refuse "x" for them; the
    // text keys take it, as the table does not judge their values.
    other.dhcp = !other.dhcp;
    other.monitorEnabled = !other.monitorEnabled;
    for (const std::string& key : order) {
        if (key != "dhcp" && key != "monitorEnabled") {
            ASSERT_EQ(set_setting(other, key, "x"), std::nullopt);
        }
    }
    EXPECT_EQ(differing_keys(FormValues{}, other), order);

    EXPECT_EQ(secret_key(), "monitorPass");
    EXPECT_TRUE(is_secret_key("monitorPass"));
    EXPECT_FALSE(is_secret_key("monitorUser"));
    // An unknown key is simply not secret; the question is answered without an error.
    EXPECT_FALSE(is_secret_key("nosuch"));
}

}  // namespace
}  // namespace ovrel::cli
