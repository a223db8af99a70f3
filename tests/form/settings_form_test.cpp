/*
 * Fills a form from a module's two records, edits it, presses save and checks the plan returned,
 * the messages in their order and the records afterwards. The fixture holds records, form and
 * messages; reset() gives a module as read and a form that shows it, so what a test then changes
 * in the form is an edit. A press let through writes edits into the records; a refused one leaves
 * the records alone and keeps the edits in the form. The last tests check fill_form() and the text
 * patterns without the fixture.
 */
#include "app/form/settings_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel::form {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lays the record out as a list, so one EXPECT_EQ compares all of it and prints the place that
// differs. A field added to the record has to be added here too, or a test that expects nothing
// changed would not see it change.
std::vector<std::string> net_fields(const network_settings& n) {
    return {n.dhcp_enabled ? "true" : "false",
            n.static_ip_address,
            n.subnet_mask,
            n.primary_gateway,
            n.secondary_gateway,
            n.primary_dns,
            n.secondary_dns,
            n.password};
}

// The order is this function's own, not that of the string sent to the module: the format stands
// third here and fifth there. That does no harm as long as lists from this function are compared
// with each other only.
std::vector<std::string> mon_fields(const monitor_settings& m) {
    return {m.monitoring_enabled ? "true" : "false",
            m.account_code,
            m.monitor_format,
            m.primary_monitoring_ip,
            m.primary_poll,
            m.secondary_monitoring_ip,
            m.secondary_poll,
            m.primary_monitoring_url,
            m.secondary_monitoring_url,
            m.primary_monitoring_port,
            m.secondary_monitoring_port,
            m.poll_minutes,
            m.poll_hours,
            m.monitor_user,
            m.monitor_pass};
}

// A module as read out, and the form as the window shows it afterwards.
class SaveFormTest : public ::testing::Test {
protected:
    // Tests without a table start from this state. A test that presses for several cases has to
    // restore the records in between, because a saved press changes them.
    SaveFormTest() { reset(); }

    // Back to the module as read, with the form showing it.
    void reset() {
        // New objects first: a value the lines below do not set, such as the receiver password or
        // a host name, would otherwise survive from the case before.
        net = network_settings{};
        mon = monitor_settings{};
        form = FormValues{};
        // With DHCP off a bad static address or mask refuses the press; tests that want only
        // warnings for these two turn it on.
        net.dhcp_enabled = false;
        net.static_ip_address = "10.0.0.5";
        net.subnet_mask = "255.255.255.0";
        net.primary_gateway = "10.0.0.1";
        net.secondary_gateway = "10.0.0.254";
        net.primary_dns = "10.0.0.2";
        net.secondary_dns = "10.0.0.3";

        mon.monitoring_enabled = true;
        mon.account_code = "1234";
        mon.monitor_format = "1";
        mon.primary_monitoring_ip = "10.0.0.7";
        mon.secondary_monitoring_ip = "10.0.0.8";
        mon.primary_poll = "801";
        mon.secondary_poll = "802";
        mon.primary_monitoring_port = "3000";
        mon.secondary_monitoring_port = "3001";
        mon.poll_hours = "24";
        mon.poll_minutes = "0";
        mon.monitor_user = "station";
        // Has to come last: a form filled before the records would show other values than they
        // hold, and the next press would take each difference for an edit.
        refill();
    }

    // Fills the form that is there, without emptying it first. A test that changes the records by
    // hand calls this before the press, so that form and records agree again.
    void refill() { fill_form(form, mon, net); }

    // Clears the list first, so a test sees the messages of its latest press alone. save_press()
    // gets the records themselves and writes into them when the press goes through; the callback
    // collects each message in the order it is given.
    SavePlan press() {
        messages.clear();
        return save_press(form, net, mon, [this](const std::string& m) { messages.push_back(m); });
    }

    network_settings net;
    monitor_settings mon;
    FormValues form;
    std::vector<std::string> messages;
};

TEST_F(SaveFormTest, PressWithoutEditsWritesNothingAndSaysNothing) {
    struct Case {
        const char* name;
        void (*module)(network_settings&, monitor_settings&);
    };
    const Case cases[] = {
        {"as read", [](network_settings&, monitor_settings&) {}},
        {"format PATRIOT", [](network_settings&, monitor_settings& m) { m.monitor_format = "2"; }},
        {"monitoring off", [](network_settings&, monitor_settings& m) { m.monitoring_enabled = false; }},
        {"dhcp on", [](network_settings& n, monitor_settings&) { n.dhcp_enabled = true; }},
        {"receiver by host name",
         [](network_settings&, monitor_settings& m) {
             m.primary_monitoring_ip.clear();
             m.primary_monitoring_url = "rx.example.com";
         }},
        {"address 0.0.0.0 with host name",
         [](network_settings&, monitor_settings& m) {
             m.secondary_monitoring_ip = "0.0.0.0";
             m.secondary_monitoring_url = "rx-2";
         }},
        {"no receiver at all",
         [](network_settings&, monitor_settings& m) {
             m.primary_monitoring_ip = "0.0.0.0";
             m.primary_monitoring_url.clear();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.module(net, mon);
        form = FormValues{};
        refill();
        const auto net_before = net_fields(net);
        const auto mon_before = mon_fields(mon);

        SavePlan out = press();

        EXPECT_FALSE(out.network_changed);
        EXPECT_FALSE(out.monitoring_changed);
        EXPECT_FALSE(out.save);
        EXPECT_THAT(messages, IsEmpty());
        EXPECT_EQ(net_fields(net), net_before);
        EXPECT_EQ(mon_fields(mon), mon_before);
    }
}

TEST_F(SaveFormTest, MonitoringOnlyEditIsSaved) {
    form.accountCode = "5678";
    const auto net_before = net_fields(net);

    SavePlan out = press();

    EXPECT_FALSE(out.network_changed);
    EXPECT_TRUE(out.monitoring_changed);
    EXPECT_TRUE(out.save);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(mon.account_code, "5678");
    EXPECT_EQ(mon.monitor_format, "1");
    EXPECT_EQ(net_fields(net), net_before);
}

TEST_F(SaveFormTest, NetworkEditWithMonitoringOffKeepsTheModulesMonitoringValues) {
    net.dhcp_enabled = true;
    mon.monitoring_enabled = false;
    form = FormValues{};
    refill();
    form.staticAddress = "10.0.0.50";
    const auto mon_before = mon_fields(mon);

    SavePlan out = press();

    EXPECT_TRUE(out.network_changed);
    EXPECT_FALSE(out.monitoring_changed);
    EXPECT_TRUE(out.save);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(net.static_ip_address, "10.0.0.50");
    EXPECT_TRUE(net.dhcp_enabled);
    EXPECT_EQ(mon_fields(mon), mon_before);
}

TEST_F(SaveFormTest, UntickingMonitoringSavesTheFlagAndSkipsTheChecks) {
    form.monitorEnabled = false;
    form.accountCode = "not a number";  // not copied while monitoring is off
    form.monitorUser = "night";

    SavePlan out = press();

    EXPECT_TRUE(out.save);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_FALSE(mon.monitoring_enabled);
    EXPECT_EQ(mon.account_code, "1234");
    EXPECT_EQ(mon.monitor_format, "1");
    // The user name is taken over with monitoring off, unlike the account code, which stays
    // "1234". Its text therefore has to be checked in that state too, and the test with cleaned
    // values presses with monitoring both ticked and unticked.
    EXPECT_EQ(mon.monitor_user, "night");
}

TEST_F(SaveFormTest, RefusedPressKeepsEveryEditForTheNextPress) {
    form.staticAddress = "10.0.0.60";
    // The only bad value; the three other edits are fine and show that a refusal holds back all of
    // them, network and monitoring alike.
    form.accountCode = "12a";
    form.monitorUser = "nightshift";
    form.monitorFormat = "PATRIOT LS30";
    const auto net_before = net_fields(net);
    const auto mon_before = mon_fields(mon);

    SavePlan refused = press();

    EXPECT_FALSE(refused.save);
    EXPECT_THAT(messages, ElementsAre("Account code can only contain numbers\n", "Invalid Settings\n"));
    EXPECT_EQ(net_fields(net), net_before);
    EXPECT_EQ(mon_fields(mon), mon_before);

    // Only the bad field is typed again. The other edits are still in the form and still differ
    // from the records, so this press saves them as well.
    form.accountCode = "12";
    SavePlan saved = press();

    EXPECT_TRUE(saved.network_changed);
    EXPECT_TRUE(saved.monitoring_changed);
    EXPECT_TRUE(saved.save);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(net.static_ip_address, "10.0.0.60");
    EXPECT_EQ(mon.account_code, "12");
    EXPECT_EQ(mon.monitor_user, "nightshift");
    EXPECT_EQ(mon.monitor_format, "2");
}

TEST_F(SaveFormTest, AddressWarningsDoNotStopTheSave) {
    struct Case {
        const char* address;
        std::vector<std::string> expected;
    };
    const std::string warning = "Invalid primary Gateway Address format\nformat must be 000.000.000.000";
    const Case cases[] = {
        {"300.1.1.999", {}},  // no range check on the groups of a gateway
        {"10.0.0", {warning}}, {" 10.0.0.5", {warning}}, {"10.0.0.5.", {warning}}, {"", {warning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        reset();
        // No case uses this address, so each text counts as an edit, and save being true shows
        // that the warning did not stop it.
        net.primary_gateway = "10.9.9.9";
        form.primaryGateway = c.address;

        SavePlan out = press();

        EXPECT_TRUE(out.save);
        EXPECT_EQ(messages, c.expected);
        EXPECT_EQ(net.primary_gateway, c.address);
    }
}

// With DHCP off the module takes its address and mask from these two: one
// that is no address would take it off the network.
TEST_F(SaveFormTest, WithDhcpOffTheStaticAddressAndMaskMustBeAddresses) {
    const std::string address_format = "Invalid Static IP Address format\nformat must be 000.000.000.000";
    const std::string mask_format = "Invalid Subnet mask Address format\nformat must be 000.000.000.000";
    struct Case {
        bool mask;  // the text goes into the mask, else into the address
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, "192.168.1", {address_format}},
        {false, "300.1.1.1", {"Invalid Static IP Address\nnumbers must be 0 to 255"}},
        {false, "1.2.3.4.5", {address_format}},
        {false, "", {address_format}},
        {true, "255.255.256.0", {"Invalid Subnet mask Address\nnumbers must be 0 to 255"}},
        {true, "255.255.0", {mask_format}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is pressed in both states: it refuses the press with DHCP off, and is saved as
        // typed with DHCP on.
        for (const bool dhcp : {false, true}) {
            SCOPED_TRACE(dhcp ? "DHCP on" : "DHCP off");
            reset();
            const auto net_before = net_fields(net);
            form.dhcp = dhcp;
            (c.mask ? form.subnetMask : form.staticAddress) = c.text;

            SavePlan out = press();

            if (dhcp) {  // not used by the module: a warning at most
                EXPECT_TRUE(out.save);
                EXPECT_EQ((c.mask ? net.subnet_mask : net.static_ip_address), c.text);
                continue;
            }
            EXPECT_FALSE(out.save);
            EXPECT_EQ(messages, c.expected);
            EXPECT_EQ(net_fields(net), net_before);
        }
    }
    form.staticAddress = "255.255.255.255";  // every group at its highest
    form.subnetMask = "0.0.0.0";
    EXPECT_TRUE(press().save);
}

TEST_F(SaveFormTest, EveryAddressIsCheckedInOrderWhateverDhcpSays) {
    // DHCP on makes the faults in address and mask mere warnings, so the press goes through with
    // all six messages. The letters differ, so the check of secondary_dns below shows that it did
    // not get a neighbour's text.
    form.dhcp = true;
    form.staticAddress = "a";
    form.subnetMask = "b";
    form.primaryGateway = "c";
    form.secondaryGateway = "d";
    form.primaryDNS = "e";
    form.secondaryDNS = "f";

    SavePlan out = press();

    EXPECT_TRUE(out.save);
    EXPECT_THAT(messages, ElementsAre("Invalid Static IP Address format\nformat must be 000.000.000.000",
                                      "Invalid Subnet mask Address format\nformat must be 000.000.000.000",
                                      "Invalid primary Gateway Address format\nformat must be 000.000.000.000",
                                      "Invalid secondary Gateway Address format\nformat must be 000.000.000.000",
                                      "Invalid primary DNS Address format\nformat must be 000.000.000.000",
                                      "Invalid secondary DNS Address format\nformat must be 000.000.000.000"));
    EXPECT_TRUE(net.dhcp_enabled);
    EXPECT_EQ(net.secondary_dns, "f");
}

TEST_F(SaveFormTest, PollTime) {
    struct Case {
        const char* hours;
        const char* minutes;
        std::vector<std::string> expected;
    };
    const std::string numbers = "Poll time can only contain numbers\n";
    const std::string invalid = "Invalid Settings\n";
    // A number may have blanks before it but not inside, and blanks alone are no number. A text
    // that is no number gets no range message, so "1a" gives one message and the closing line.
    // With both fields empty the missing time is named first, then each field fails the number
    // check, which makes four messages with the closing line; with one field empty just that field
    // fails.
    const Case cases[] = {
        {"24", "59", {}},
        {"0", "0", {}},
        {" 5", "07", {}},
        {"25", "0", {"Poll hours must be less than 24\n", invalid}},
        {"99", "0", {"Poll hours must be less than 24\n", invalid}},
        {"1", "60", {"Poll Minutes must be less than 60\n", invalid}},
        {"  ", "1", {numbers, invalid}},
        {"1", " ", {numbers, invalid}},
        {"1 2", "1", {numbers, invalid}},
        {"1a", "1", {numbers, invalid}},
        {"", "30", {numbers, invalid}},
        {"", "", {"Must have a poll time\n", numbers, numbers, invalid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("hours '") + c.hours + "' minutes '" + c.minutes + "'");
        reset();
        form.pollTimeHours = c.hours;
        form.pollTimeMinutes = c.minutes;

        SavePlan out = press();

        EXPECT_EQ(messages, c.expected);
        EXPECT_EQ(out.save, c.expected.empty());
        if (out.save) {
            EXPECT_EQ(mon.poll_hours, c.hours);  // stored as typed, blanks included
            EXPECT_EQ(mon.poll_minutes, c.minutes);
        } else {
            EXPECT_EQ(mon.poll_hours, "24");
            EXPECT_EQ(mon.poll_minutes, "0");
        }
    }
}

TEST_F(SaveFormTest, UserAndPasswordLength) {
    const std::string too_long = "user or pass too long, max 16 characters\n";
    struct Case {
        std::string user;
        std::string pass;
        bool passes;
    };
    std::string accented15;
    for (int i = 0; i < 15; ++i) accented15 += "\xC3\xA9";  // 15 characters, 30 bytes
    const Case cases[] = {
        {std::string(15, 'u'), std::string(15, 'p'), true},
        {std::string(16, 'u'), "", false},
        {"", std::string(16, 'p'), false},
        {std::string(20, 'u'), std::string(20, 'p'), false},  // one message for both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.pass);
        reset();
        form.monitorUser = c.user;
        form.monitorPass = c.pass;

        SavePlan out = press();

        EXPECT_EQ(out.save, c.passes);
        if (c.passes) {
            EXPECT_THAT(messages, IsEmpty());
            EXPECT_EQ(mon.monitor_user, c.user);
            EXPECT_EQ(mon.monitor_pass, c.pass);
        } else {
            EXPECT_THAT(messages, ElementsAre(too_long, "Invalid Settings\n"));
            EXPECT_EQ(mon.monitor_user, "station");
        }
    }
    // Characters are counted, not bytes: 15 accented letters are not too
    // long, but they are no ASCII letters, which the module's user must be.
    reset();
    form.monitorUser = accented15;
    EXPECT_FALSE(press().save);
    // A count of bytes would find 30 and bring the message about length; only the one about
    // letters is expected.
    EXPECT_THAT(messages, ElementsAre("Username can only contain letters\n"));
}

TEST_F(SaveFormTest, MonitorAddressGoesToAddressOrHostName) {
    struct Case {
        const char* primary;
        std::vector<std::string> expected;
        const char* ip;
        const char* url;
    };
    // Four groups of digits go to the address, other text to the host name: "10.0.0" has three
    // groups and so ends up as a name. An empty box clears both places.
    const Case cases[] = {
        {"192.168.7.7", {}, "192.168.7.7", ""},
        {"receiver.example.com", {}, "", "receiver.example.com"},
        {"10.0.0", {}, "", "10.0.0"},
        {"", {"Enter Primary monitor IP Address\n"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary);
        reset();
        // Both places are filled beforehand, so each case shows that the place not used is
        // emptied; a leftover host name or address would stand beside the new receiver.
        mon.primary_monitoring_url = "old.example.com";
        mon.primary_monitoring_ip = "10.0.0.7";
        form.primaryMonitorIp = c.primary;

        SavePlan out = press();

        EXPECT_TRUE(out.save);  // an empty address is a reminder, not an error
        EXPECT_EQ(messages, c.expected);
        EXPECT_EQ(mon.primary_monitoring_ip, c.ip);
        EXPECT_EQ(mon.primary_monitoring_url, c.url);
        EXPECT_EQ(mon.secondary_monitoring_ip, "10.0.0.8");
    }
}

TEST_F(SaveFormTest, EmptyPortsAreNamedThenRefused) {
    form.primaryMonitorPort = "";
    form.secondaryMonitorPort = "";
    form.secondaryMonitorIp = "";

    SavePlan out = press();

    EXPECT_FALSE(out.save);
    // An empty port is reported twice, first as missing, then as no number, and the number check
    // refuses the press. Both ports are named as missing before the number check speaks about
    // either.
    EXPECT_THAT(messages, ElementsAre("Enter Secondary monitor IP Address\n", "Enter Primary monitor Port\n",
                                      "Enter Secondary monitor Port\n", "Port can only contain numbers\n",
                                      "Port can only contain numbers\n", "Invalid Settings\n"));
    EXPECT_EQ(mon.secondary_monitoring_ip, "10.0.0.8");
}

TEST_F(SaveFormTest, EveryCheckRunsAndMonitoringComesBeforeNetwork) {
    // Set first, yet reported last: the network checks run after the monitoring ones, and they run
    // although those have already failed.
    form.subnetMask = "255.255.0";
    form.accountCode = "x";
    form.primaryPoll = "";
    form.secondaryPoll = "8o2";
    form.primaryMonitorIp = "";
    form.secondaryMonitorIp = "";
    form.primaryMonitorPort = "";
    form.secondaryMonitorPort = "p";
    form.pollTimeHours = "";
    form.pollTimeMinutes = "";
    form.monitorPass = std::string(16, 'p');

    SavePlan out = press();

    EXPECT_FALSE(out.save);
    // The messages follow the fields, not the kind of fault. The empty primary port gives two of
    // them and "p" one, so the text about port numbers appears twice; the two empty poll fields
    // give one each after the line about the missing time. "Invalid Settings" closes the
    // monitoring part, and the mask message comes after it.
    EXPECT_THAT(messages, ElementsAre("Account code can only contain numbers\n", "Poll code can only contain numbers\n",
                                      "Poll code can only contain numbers\n", "Enter Primary monitor IP Address\n",
                                      "Enter Secondary monitor IP Address\n", "Enter Primary monitor Port\n",
                                      "Port can only contain numbers\n", "Port can only contain numbers\n",
                                      "Must have a poll time\n", "Poll time can only contain numbers\n",
                                      "Poll time can only contain numbers\n",
                                      "user or pass too long, max 16 characters\n", "Invalid Settings\n",
                                      "Invalid Subnet mask Address format\nformat must be 000.000.000.000"));
    EXPECT_EQ(net.subnet_mask, "255.255.255.0");
}

TEST_F(SaveFormTest, ReportingFormatIsStoredAsItsCode) {
    struct Case {
        const char* box;
        const char* stored;
    };
    const Case cases[] = {
        {"PATRIOT LS30", "2"},
        {"CSV IP", "1"},
        {"0", "0"},  // a code typed as it is
        {"33", "33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        reset();
        // No case stores 3, so monitoring_changed has to be true in each.
        mon.monitor_format = "3";
        form.monitorFormat = c.box;

        SavePlan out = press();

        EXPECT_TRUE(out.monitoring_changed);
        EXPECT_TRUE(out.save);
        EXPECT_EQ(mon.monitor_format, c.stored);
    }
    // A text the module's format cannot be: the reader would make it "1".
    for (const char* box : {"Contact ID", "csv ip", "4"}) {
        SCOPED_TRACE(box);
        reset();
        // Names must match exactly, so "csv ip" is refused although "CSV IP" is taken.
        form.monitorFormat = box;
        EXPECT_FALSE(press().save);
        EXPECT_THAT(messages, ElementsAre("Reporting format can only be CSV IP, PATRIOT LS30 or a code from 0 to 3\n"));
        EXPECT_EQ(mon.monitor_format, "1");
    }
}

// The strings have no quoting: a comma would shift every later field, a
// control character could end the command.
TEST_F(SaveFormTest, CommaOrControlCharacterInAnyFieldRefusesThePress) {
    // The 18 text fields of the form; the two switches can hold no such character. The label is
    // the start of the expected message, so it has to be the wording the messages use.
    const struct {
        const char* label;
        std::string FormValues::*control;
    } fields[] = {
        {"Static IP Address", &FormValues::staticAddress},
        {"Subnet Mask", &FormValues::subnetMask},
        {"Primary Gateway", &FormValues::primaryGateway},
        {"Secondary Gateway", &FormValues::secondaryGateway},
        {"Primary DNS", &FormValues::primaryDNS},
        {"Secondary DNS", &FormValues::secondaryDNS},
        {"Reporting format", &FormValues::monitorFormat},
        {"Username", &FormValues::monitorUser},
        {"Password", &FormValues::monitorPass},
        {"Account code", &FormValues::accountCode},
        {"Primary poll code", &FormValues::primaryPoll},
        {"Secondary Poll code", &FormValues::secondaryPoll},
        {"Primary Monitor IP", &FormValues::primaryMonitorIp},
        {"Secondary Monitor IP", &FormValues::secondaryMonitorIp},
        {"Primary Monitor Port", &FormValues::primaryMonitorPort},
        {"Secondary Monitor Port", &FormValues::secondaryMonitorPort},
        {"Poll time Hours", &FormValues::pollTimeHours},
        {"Poll time Minutes", &FormValues::pollTimeMinutes},
    };
    for (const auto& field : fields) {
        for (const std::string bad : {"a,b", "a\x01", "1\t2"}) {
            SCOPED_TRACE(std::string(field.label) + " '" + bad + "'");
            reset();
            const auto net_before = net_fields(net);
            const auto mon_before = mon_fields(mon);
            form.*field.control = bad;

            SavePlan out = press();

            EXPECT_FALSE(out.save);
            // One message and no more: this check speaks before the others and alone. Otherwise
            // "a,b" in a port would also be told that a port can only contain numbers.
            EXPECT_THAT(messages,
                        ElementsAre(std::string(field.label) + " can not contain commas or control characters\n"));
            EXPECT_EQ(net_fields(net), net_before);
            EXPECT_EQ(mon_fields(mon), mon_before);
        }
    }
}

// A module whose receiver user and password another tool set: the reader
// does not accept them and the window shows them empty.
TEST_F(SaveFormTest, WhatTheReaderCleanedGoesBackAsItWasRead) {
    // The digit in station1 and the @ in p@ss are what the reader does not accept. The network
    // string has its flag as "1" and not "true", to show that an unedited place goes back in the
    // very form it was read.
    const std::string mon_read = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station1,p@ss,";
    const std::string net_read = "1,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,";
    auto read_module = [&] {
        // The line end is put on here and must be gone from get_string(), which is compared with
        // the string without it.
        net.set_net_serial(net_read + "\n");
        mon.set_mon_serial(mon_read + "\n");
        form = FormValues{};
        refill();
        ASSERT_EQ(form.monitorUser, "");
        ASSERT_EQ(form.monitorPass, "");
    };

    read_module();
    form.primaryDNS = "10.0.0.9";  // a network edit only
    ASSERT_TRUE(press().save);
    // The form shows user and password empty, just as the reader left them: that is no edit, so
    // the text the module sent is kept. Writing the empty boxes back would erase the login the
    // other tool set.
    EXPECT_EQ(mon.get_string(), mon_read);
    EXPECT_EQ(net.get_string(), "1,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.9,10.0.0.3,");

    read_module();
    form.accountCode = "5678";  // a monitoring edit only: the rest as read
    ASSERT_TRUE(press().save);
    EXPECT_EQ(mon.get_string(), "true,5678,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station1,p@ss,");
    EXPECT_EQ(net.get_string(), net_read);

    // Typed, such values would be emptied by the next read-out: refused.
    const struct {
        std::string FormValues::*control;
        const char* text;
        const char* message;
    } typed[] = {
        {&FormValues::monitorUser, "station1", "Username can only contain letters\n"},
        {&FormValues::monitorPass, "p@ss", "Password can only contain letters and numbers\n"},
        {&FormValues::monitorPass, " pw ", "Password can only contain letters and numbers\n"},
        {&FormValues::primaryMonitorIp, "1abc", "Enter a valid Primary Monitor IP Address or host name\n"},
        {&FormValues::secondaryMonitorIp, "ab", "Enter a valid Secondary Monitor IP Address or host name\n"},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.text);
        for (const bool ticked : {true, false}) {
            // With monitoring unticked the receiver addresses are not checked, so only user and
            // password are tried in that state.
            if (!ticked && c.control != &FormValues::monitorUser && c.control != &FormValues::monitorPass) continue;
            read_module();
            form.monitorEnabled = ticked;
            form.*c.control = c.text;
            EXPECT_FALSE(press().save);
            // No "Invalid Settings" follows here, unlike after the number, range and length
            // checks.
            EXPECT_THAT(messages, ElementsAre(c.message));
            EXPECT_EQ(mon.get_string(), mon_read);
        }
    }
}

TEST_F(SaveFormTest, FormatCodeWithoutANameIsShownAndKeptByAnUneditedPress) {
    for (const std::string code : {"0", "3", "33"}) {
        SCOPED_TRACE(code);
        const std::string read = "true,1234,801,802," + code + ",10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,,";
        mon.set_mon_serial(read + "\n");
        form.monitorFormat = "PATRIOT LS30";  // from the module before
        refill();
        EXPECT_EQ(form.monitorFormat, code);

        form.secondaryDNS = "10.0.0.99";
        SavePlan out = press();
        EXPECT_TRUE(out.save);
        EXPECT_FALSE(out.monitoring_changed);
        EXPECT_EQ(mon.get_string(), read);
        net.secondary_dns = "10.0.0.3";
        refill();
    }
}

TEST_F(SaveFormTest, PortsAreOneTo65535AndNumbersNeedADigit) {
    const std::string invalid = "Invalid Settings\n";
    // The ends of the port range are tried from both sides: 1 and 65535 pass, 0 and 65536 do not.
    // Blanks around a number are let through in the account code but not in a port, so " 12 "
    // passes and " 80" fails.
    const struct {
        std::string FormValues::*control;
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {&FormValues::primaryMonitorPort, "65535", {}},
        {&FormValues::primaryMonitorPort, "1", {}},
        {&FormValues::primaryMonitorPort, "0", {"Port must be from 1 to 65535\n", invalid}},
        {&FormValues::secondaryMonitorPort, "65536", {"Port must be from 1 to 65535\n", invalid}},
        {&FormValues::primaryMonitorPort, " 80", {"Port can only contain numbers\n", invalid}},
        {&FormValues::primaryMonitorPort, "80a", {"Port can only contain numbers\n", invalid}},
        {&FormValues::accountCode, "  ", {"Account code can only contain numbers\n", invalid}},
        {&FormValues::primaryPoll, " ", {"Poll code can only contain numbers\n", invalid}},
        {&FormValues::accountCode, " 12 ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        reset();
        form.*c.control = c.text;
        SavePlan out = press();
        EXPECT_EQ(messages, c.expected);
        EXPECT_EQ(out.save, c.expected.empty());
    }
}

TEST(FillFormTest, ShowsTheRecordsAndNothingOfAnEarlierModule) {
    network_settings net;
    net.dhcp_enabled = false;
    net.static_ip_address = "10.1.1.1";
    monitor_settings mon;
    mon.monitoring_enabled = true;
    mon.monitor_format = "3";
    mon.primary_monitoring_ip = "0.0.0.0";
    mon.primary_monitoring_url = "rx.example.com";
    mon.secondary_monitoring_ip = "";
    mon.secondary_monitoring_url = "";
    mon.poll_hours = "12";

    FormValues form;
    // Texts of an earlier module. Each must be overwritten, also where the new record has nothing:
    // the secondary receiver has neither address nor name, so its box must become empty.
    form.monitorFormat = "PATRIOT LS30";
    form.primaryMonitorIp = "earlier";
    form.secondaryMonitorIp = "10.2.2.2";  // from a module read earlier
    fill_form(form, mon, net);

    EXPECT_FALSE(form.dhcp);
    EXPECT_EQ(form.staticAddress, "10.1.1.1");
    EXPECT_TRUE(form.monitorEnabled);
    EXPECT_EQ(form.monitorFormat, "3");  // a code the box has no name for, as read
    EXPECT_EQ(form.primaryMonitorIp, "rx.example.com");
    EXPECT_EQ(form.secondaryMonitorIp, "");
    EXPECT_EQ(form.pollTimeHours, "12");

    mon.monitor_format = "1";
    // The host name is still set, but a real address comes before it.
    mon.primary_monitoring_ip = "10.3.3.3";
    fill_form(form, mon, net);
    EXPECT_EQ(form.monitorFormat, "CSV IP");
    EXPECT_EQ(form.primaryMonitorIp, "10.3.3.3");
}

TEST(FormPatternTest, NumberAndAddressTexts) {
    struct Case {
        const char* text;
        bool number;
        bool address;
    };
    const Case cases[] = {
        {"", false, false},
        {"0", true, false},
        {" 12 ", true, false},
        {"\t", false, false},  // blanks alone are no number
        {"\t7", true, false},
        {"1.2.3.4", false, true},
        {"123.123.123.123", false, true},
        {"999.0.0.0", false, true},
        {"1234.1.1.1", false, false},
        {"1.2.3", false, false},
        {"1..2.3", false, false},
        {"1.2.3.4 ", false, false},
        {"1.2.3.4\n", false, false},
        {"a.b.c.d", false, false},
        {"-1", false, false},
        {"\xD9\xA3", false, false},  // Arabic-Indic digit three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_number_text(c.text), c.number);
        EXPECT_EQ(is_address_text(c.text), c.address);
    }
}

TEST(FormPatternTest, AddressesPortsAndSendableTexts) {
    for (const char* ip : {"0.0.0.0", "255.255.255.255", "10.0.0.5"}) EXPECT_TRUE(is_ip_address(ip)) << ip;
    for (const char* ip : {"256.0.0.0", "1.2.3.999", "192.168.1", "1.2.3.4.5", ""}) {
        EXPECT_FALSE(is_ip_address(ip)) << ip;
    }
    // Leading zeros are allowed: 00080 is port 80.
    for (const char* port : {"1", "80", "65535", "00080"}) EXPECT_TRUE(is_port_text(port)) << port;
    for (const char* port : {"", "0", "65536", "99999", "123456", " 80", "80 ", "8a"}) {
        EXPECT_FALSE(is_port_text(port)) << port;
    }
    // Blanks and bytes above 0x7F, as in an accented letter, are allowed; an empty text is
    // sendable as well.
    for (const char* text : {"", "a b", "rx.example.com", "\xC3\xA9"}) EXPECT_TRUE(is_sendable_text(text)) << text;
    for (const char* text : {"a,b", ",", "a\tb", "a\nb", "a\rb", "\x7F", "\x01"}) {
        EXPECT_FALSE(is_sendable_text(text)) << text;
    }
}

}  // namespace
}  // namespace ovrel::form
