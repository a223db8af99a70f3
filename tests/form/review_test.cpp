#include "app/form/kept_fields.h"
#include "app/form/review.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ovrel::form {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A module as read, with monitoring on and a receiver password.
struct ReadModule {
    network_settings net;
    monitor_settings mon;
    ReadModule() {
        net.parse("true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,");
        mon.parse("true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,oldpass,");
    }
    FormValues shown() const {
        FormValues form;
        fill_form(form, mon, net);
        return shown_form(form);
    }
};

// What the review of one press lists: only what the save will change, by the
// label messages use, as the form shows it; the password never in clear.
TEST(Review, ListsEachChangeAsTheFormShowsIt) {
    const struct {
        const char* name;
        std::function<void(FormValues&)> edit;
        std::vector<Change> changes;
    } cases[] = {
        {"no edit", [](FormValues&) {}, {}},
        {"a network address and the flag",
         [](FormValues& f) {
             f.dhcp = false;
             f.primaryDNS = "10.0.0.9";
         },
         {{"DHCP Enable", "on", "off"}, {"Primary DNS", "10.0.0.2", "10.0.0.9"}}},
        {"the receiver password", [](FormValues& f) { f.monitorPass = "newpass"; }, {{"Password", "", "changed"}}},
        {"the format by its name, a poll half by its message label",
         [](FormValues& f) {
             f.monitorFormat = "PATRIOT LS30";
             f.pollTimeHours = "12";
         },
         {{"Reporting format", "CSV IP", "PATRIOT LS30"}, {"Poll time Hours", "24", "12"}}},
        {"a receiver's address becoming a host name",
         [](FormValues& f) { f.primaryMonitorIp = "rx.example.com"; },
         {{"Primary Monitor IP", "10.0.0.7", "rx.example.com"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadModule module;
        FormValues form = module.shown();
        c.edit(form);
        const SavePlan plan = plan_save(form, module.net, module.mon, [](const std::string&) {});
        EXPECT_EQ(review_changes(plan, module.net, module.mon), c.changes);
    }
}

// Monitoring unticked: the edits the checks would take are not sent, so the
// review does not list them either.
TEST(Review, ListsNoEditThatTheSaveLeavesOut) {
    ReadModule module;
    module.mon.monitoring_enabled = false;
    FormValues form = module.shown();
    form.accountCode = "9999";
    form.primaryDNS = "10.0.0.9";
    const SavePlan plan = plan_save(form, module.net, module.mon, [](const std::string&) {});
    ASSERT_TRUE(plan.save);
    EXPECT_THAT(review_changes(plan, module.net, module.mon),
                ElementsAre(Change{"Primary DNS", "10.0.0.2", "10.0.0.9"}));
}

// Every message of a press that goes through is a warning, and stays in the
// review in its order; monitoring with no primary receiver says what that
// means.
TEST(Review, WarningsAreTheChecksMessagesAndWhatReportsToNobody) {
    const ReadModule module;
    FormValues form = module.shown();
    form.primaryMonitorIp = "";
    form.primaryDNS = "10.0.0";
    std::vector<std::string> said;
    const SavePlan plan =
        plan_save(form, module.net, module.mon, [&](const std::string& text) { said.push_back(text); });
    ASSERT_TRUE(plan.save);
    EXPECT_THAT(review_of(plan, module.net, module.mon, said).warnings,
                ElementsAre("Enter Primary monitor IP Address",
                            "Invalid primary DNS Address format\nformat must be 000.000.000.000",
                            "CID monitoring is on with no Primary Monitor IP: alarms would not be reported"));
    EXPECT_THAT(review_of(plan, module.net, module.mon, {}).warnings.size(), 1u);

    FormValues quiet = module.shown();
    quiet.primaryDNS = "10.0.0.9";
    const SavePlan fine = plan_save(quiet, module.net, module.mon, [](const std::string&) {});
    EXPECT_THAT(review_of(fine, module.net, module.mon, {}).warnings, IsEmpty());
}

// The read-back comparison: a place the module changed is named by the
// field's label, once for a field of two places; what the module's reader
// itself cleans away is no difference.
TEST(KeptFields, NamesWhatCameBackOtherwiseThanWritten) {
    const ReadModule module;
    const struct {
        const char* name;
        std::string net_back;
        std::string mon_back;
        std::vector<std::string> names;
    } cases[] = {
        {"all kept",
         "true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,",
         "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,oldpass,",
         {}},
        {"a network place and the password",
         "true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.9.9.9,10.0.0.3,",
         "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,other,",
         {"Primary DNS", "Password"}},
        {"both places of one receiver",
         "true,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,",
         "true,1234,801,802,1,,10.0.0.8,rx-1,,3000,3001,24,0,station,oldpass,",
         {"Primary Monitor IP"}},
        {"the flags",
         "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,",
         "false,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,oldpass,",
         {"DHCP Enable", "Enable CID Monitoring"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network_settings net_back;
        monitor_settings mon_back;
        net_back.parse(c.net_back);
        mon_back.parse(c.mon_back);
        EXPECT_EQ(not_kept_names(not_kept(module.net, module.mon, net_back, mon_back)), c.names);
    }

    // A user name the reader empties comes back empty, as reading it gives.
    monitor_settings sent = module.mon;
    sent.monitor_user = "Bob1";
    monitor_settings back;
    back.parse(sent.get_string());
    EXPECT_THAT(not_kept(sent, back), IsEmpty());
}

}  // namespace
}  // namespace ovrel::form
