#include "app/form/settings_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel::form {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> net_fields(const network_settings& n) {
    return {n.dhcp_enabled ? "true" : "false", n.static_ip_address, n.subnet_mask, n.primary_gateway,
            n.secondary_gateway, n.primary_dns, n.secondary_dns, n.password};
}

std::vector<std::string> mon_fields(const monitor_settings& m) {
    return {m.monitoring_enabled ? "true" : "false", m.account_code, m.monitor_format, m.primary_monitoring_ip,
            m.primary_poll, m.secondary_monitoring_ip, m.secondary_poll, m.primary_monitoring_url,
            m.secondary_monitoring_url, m.primary_monitoring_port, m.secondary_monitoring_port, m.poll_minutes,
            m.poll_hours, m.monitor_user, m.monitor_pass};
}

// A module as read out, and the form as the window shows it afterwards.
class SaveFormTest : public ::testing::Test {
protected:
    SaveFormTest() { reset(); }

    // Back to the module as read, with the form showing it.
    void reset() {
        net = network_settings{};
        mon = monitor_settings{};
        form = FormValues{};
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
        refill();
    }

    void refill() { fill_form(form, mon, net); }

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
    EXPECT_EQ(mon.monitor_user, "night");
}

TEST_F(SaveFormTest, RefusedPressKeepsEveryEditForTheNextPress) {
    form.staticAddress = "10.0.0.60";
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
    const Case cases[] = {
        {"300.1.1.999", {}},  // no range check on the groups
        {"10.0.0", {"Invalid Static IP Address format\nformat must be 000.000.000.000"}},
        {" 10.0.0.5", {"Invalid Static IP Address format\nformat must be 000.000.000.000"}},
        {"10.0.0.5.", {"Invalid Static IP Address format\nformat must be 000.000.000.000"}},
        {"", {"Invalid Static IP Address format\nformat must be 000.000.000.000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        reset();
        net.static_ip_address = "10.9.9.9";
        form.staticAddress = c.address;

        SavePlan out = press();

        EXPECT_TRUE(out.save);
        EXPECT_EQ(messages, c.expected);
        EXPECT_EQ(net.static_ip_address, c.address);
    }
}

TEST_F(SaveFormTest, EveryAddressIsCheckedInOrderWhateverDhcpSays) {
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
        {accented15, "", true},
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
}

TEST_F(SaveFormTest, MonitorAddressGoesToAddressOrHostName) {
    struct Case {
        const char* primary;
        std::vector<std::string> expected;
        const char* ip;
        const char* url;
    };
    const Case cases[] = {
        {"192.168.7.7", {}, "192.168.7.7", ""},
        {"receiver.example.com", {}, "", "receiver.example.com"},
        {"10.0.0", {}, "", "10.0.0"},
        {"", {"Enter Primary monitor IP Address\n"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary);
        reset();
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
    EXPECT_THAT(messages, ElementsAre("Enter Secondary monitor IP Address\n", "Enter Primary monitor Port\n",
                                      "Enter Secondary monitor Port\n", "Port can only contain numbers\n",
                                      "Port can only contain numbers\n", "Invalid Settings\n"));
    EXPECT_EQ(mon.secondary_monitoring_ip, "10.0.0.8");
}

TEST_F(SaveFormTest, EveryCheckRunsAndMonitoringComesBeforeNetwork) {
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
    EXPECT_THAT(messages,
                ElementsAre("Account code can only contain numbers\n", "Poll code can only contain numbers\n",
                            "Poll code can only contain numbers\n", "Enter Primary monitor IP Address\n",
                            "Enter Secondary monitor IP Address\n", "Enter Primary monitor Port\n",
                            "Port can only contain numbers\n", "Port can only contain numbers\n",
                            "Must have a poll time\n", "Poll time can only contain numbers\n",
                            "Poll time can only contain numbers\n", "user or pass too long, max 16 characters\n",
                            "Invalid Settings\n",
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
        {"Contact ID", "Contact ID"},  // free text is sent as typed
        {"csv ip", "csv ip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        reset();
        mon.monitor_format = "3";
        form.monitorFormat = c.box;

        SavePlan out = press();

        EXPECT_TRUE(out.monitoring_changed);
        EXPECT_TRUE(out.save);
        EXPECT_EQ(mon.monitor_format, c.stored);
    }
}

TEST(FillFormTest, ShowsTheRecordsAndKeepsTextTheyHaveNoValueFor) {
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
    form.monitorFormat = "PATRIOT LS30";
    form.primaryMonitorIp = "earlier";
    form.secondaryMonitorIp = "10.2.2.2";  // from a module read earlier
    fill_form(form, mon, net);

    EXPECT_FALSE(form.dhcp);
    EXPECT_EQ(form.staticAddress, "10.1.1.1");
    EXPECT_TRUE(form.monitorEnabled);
    EXPECT_EQ(form.monitorFormat, "PATRIOT LS30");
    EXPECT_EQ(form.primaryMonitorIp, "rx.example.com");
    EXPECT_EQ(form.secondaryMonitorIp, "10.2.2.2");
    EXPECT_EQ(form.pollTimeHours, "12");

    mon.monitor_format = "1";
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
        {"\t", true, false},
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

}  // namespace
}  // namespace ovrel::form
