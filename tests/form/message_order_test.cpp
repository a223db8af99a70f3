// The order in which one press names several fields: the installer reads the
// messages one box after another, and scripts compare them as a list.
#include "app/form/settings_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel::form {
namespace {

// A module's read-out and the form filled from it. The records must be parsed before fill_form
// copies them, so that a test's edits are the only differences a press finds.
struct Press {
    Press() {
        net.parse("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,");
        mon.parse("true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,12,0,station,Rx7pass9,");
        fill_form(form, mon, net);
    }
    std::vector<std::string> press() {
        std::vector<std::string> said;
        // The plan itself is dropped: only the messages matter, kept in the order in which
        // plan_save hands them over.
        plan_save(form, net, mon, [&](const std::string& text) { said.push_back(text); });
        return said;
    }
    network_settings net;
    monitor_settings mon;
    FormValues form;
};

std::vector<std::string> unsendable(const std::vector<std::string>& labels) {
    std::vector<std::string> messages;
    messages.reserve(labels.size());
    for (const std::string& label : labels)
        messages.push_back(label + " can not contain commas or control characters\n");
    return messages;
}

// The comma in "a,b" would split one value into two places of a comma-separated string, so each
// text that would be sent has to be refused.
TEST(MessageOrder, EveryUnsendableTextIsNamedInTheStringsOrder) {
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "monitoring ticked" : "monitoring unticked");
        Press module;
        FormValues& form = module.form;
        form.monitorEnabled = ticked;
        for (std::string* text :
             {&form.staticAddress, &form.subnetMask, &form.primaryGateway, &form.secondaryGateway, &form.primaryDNS,
              &form.secondaryDNS, &form.accountCode, &form.primaryPoll, &form.secondaryPoll, &form.monitorFormat,
              &form.primaryMonitorIp, &form.secondaryMonitorIp, &form.primaryMonitorPort, &form.secondaryMonitorPort,
              &form.pollTimeHours, &form.pollTimeMinutes, &form.monitorUser, &form.monitorPass}) {
            *text = "a,b";
        }
        // These nine are named whatever the tick says: the six network fields, then the three
        // monitoring fields that are copied even with monitoring off.
        std::vector<std::string> labels = {"Static IP Address", "Subnet Mask", "Primary Gateway",
                                           "Secondary Gateway", "Primary DNS", "Secondary DNS",
                                           "Reporting format",  "Username",    "Password"};
        // The other nine monitoring fields are taken only when ticked, and their messages follow
        // the first group. That makes 18 messages when ticked and 9 when not, with "Account code"
        // after "Password" although it stands earlier in the string.
        if (ticked) {
            const std::vector<std::string> checked = {
                "Account code",           "Primary poll code",    "Secondary Poll code",
                "Primary Monitor IP",     "Secondary Monitor IP", "Primary Monitor Port",
                "Secondary Monitor Port", "Poll time Hours",      "Poll time Minutes"};
            labels.insert(labels.end(), checked.begin(), checked.end());
        }
        // Comparing whole lists makes a missing, repeated or moved message fail alike.
        EXPECT_EQ(module.press(), unsendable(labels));
    }
}

TEST(MessageOrder, WhatTheModuleWouldNotKeepIsNamedInTheStringsOrder) {
    Press module;
    // Each passes the form's checks, and the module's reader replaces or
    // empties it.
    module.form.monitorUser = "Bob1";
    // The @ is neither letter nor number, just as the digit in "Bob1" breaks the letters-only rule
    // and 7 lies outside the codes 0 to 3.
    module.form.monitorPass = "p@ss";
    module.form.secondaryMonitorIp = "-abc";
    module.form.primaryMonitorIp = "ab";
    module.form.monitorFormat = "7";
    // The expected order is format, both addresses, user, password, as in the monitoring string,
    // and not the order of the assignments above.
    EXPECT_EQ(module.press(), (std::vector<std::string>{
                                  "Reporting format can only be CSV IP, PATRIOT LS30 or a code from 0 to 3\n",
                                  "Enter a valid Primary Monitor IP Address or host name\n",
                                  "Enter a valid Secondary Monitor IP Address or host name\n",
                                  "Username can only contain letters\n",
                                  "Password can only contain letters and numbers\n",
                              }));
}

}  // namespace
}  // namespace ovrel::form
