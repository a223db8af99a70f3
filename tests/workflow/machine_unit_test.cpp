// The machine without a module: its states, the compare-and-set rules, the
// loader's reports, the end of a run without a port, and the waiting states'
// view traffic.
#include "app/workflow/machine_messages.h"
#include "app/workflow/update_machine.h"
#include "app/workflow/view_cache.h"
#include "tests/workflow/fake_services.h"
#include "tests/support/temp_dir.h"
#include "tests/workflow/recording_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace ovrel::test {
namespace {

using ::testing::ElementsAre;

TEST(States, NumbersAndNamesAreFixed) {
    const std::vector<std::tuple<states, int, std::string>> table = {
        {states::bombOut, 0, "bombOut"},
        {states::idle, 1, "idle"},
        {states::requestFirmware, 2, "requestFirmware"},
        {states::flashSegger, 3, "flashSegger"},
        {states::serialLoader, 4, "serialLoader"},
        {states::serialFirmware, 5, "serialFirmware"},
        {states::connect, 6, "connect"},
        {states::setSerial, 7, "setSerial"},
        {states::provisionDevice, 8, "provisionDevice"},
        {states::setMac, 9, "setMac"},
        {states::provisionDeviceFail, 10, "provisionDeviceFail"},
        {states::requestCert, 11, "requestCert"},
        {states::sendCert, 12, "sendCert"},
        {states::sendKey, 13, "sendKey"},
        {states::getMac, 14, "getMac"},
        {states::getFirmwareVersion, 15, "getFirmwareVersion"},
        {states::getSerial, 16, "getSerial"},
        {states::getNetSettings, 17, "getNetSettings"},
        {states::getMonSettings, 18, "getMonSettings"},
        {states::changeSettings, 19, "changeSettings"},
        {states::changeSettingsAck, 20, "changeSettingsAck"},
        {states::saveNetSettings, 21, "saveNetSettings"},
        {states::saveMonSettings, 22, "saveMonSettings"},
        {states::updateComplete, 23, "updateComplete"},
        {states::notConnectedIdle, 24, "notConnectedIdle"},
    };
    ASSERT_EQ(table.size(), static_cast<std::size_t>(states_count));
    for (const auto& [state, number, name] : table) {
        EXPECT_EQ(static_cast<int>(state), number) << name;
        EXPECT_EQ(to_string(state), name);
    }
    EXPECT_EQ(to_string(static_cast<states>(99)), "unknown");
}

TEST(ViewCache, RepeatedValuesReachTheViewOnceUntilForgotten) {
    RecordingView view;
    ViewCache cache(view);
    using Send = ViewCache::Send;

    cache.status("Connected", Send::if_changed);
    cache.status("Connected", Send::if_changed);
    cache.gauge(0, Send::if_changed);
    cache.gauge(0, Send::if_changed);
    cache.enableSave(true, Send::if_changed);
    cache.enableSave(true, Send::if_changed);
    cache.enableSave(false, Send::if_changed);
    // An unconditional call is always sent and becomes the remembered value.
    cache.status("Saving");
    cache.status("Saving");
    cache.status("Saving", Send::if_changed);
    cache.forget();
    cache.status("Saving", Send::if_changed);
    cache.gauge(0, Send::if_changed);

    EXPECT_THAT(view.events(), ElementsAre("status:Connected", "gauge:0", "save:1", "save:0", "status:Saving",
                                           "status:Saving", "status:Saving", "gauge:0"));
}

// A machine with a recording view and a fast sleeper, in its own directory.
class MachineTest : public ::testing::Test {
protected:
    ScopedWorkdir workdir;
    RecordingView view;
    RecordingSleeper sleeper{view};
    FakeServices fakes{view};
    std::unique_ptr<UpdateMachine> machine = std::make_unique<UpdateMachine>(view, fakes.services(), sleeper);
};

// A link that closed itself after a failed handshake can report after the run
// has shown its failure and taken a press: the report must not undo the press
// nor cut a save in two.
TEST(MachineEvents, LinkCloseReportSetsNotConnectedIdleUnlessAPressOrWriteIsUnderWay) {
    struct Case {
        states before;
        serialResponse report;
        states after;
    };
    const Case cases[] = {
        {states::idle, serialResponse::ok, states::notConnectedIdle},
        {states::getFirmwareVersion, serialResponse::ok, states::notConnectedIdle},
        {states::bombOut, serialResponse::ok, states::notConnectedIdle},
        {states::notConnectedIdle, serialResponse::ok, states::notConnectedIdle},
        {states::serialFirmware, serialResponse::ok, states::serialFirmware},
        {states::requestFirmware, serialResponse::ok, states::requestFirmware},
        {states::saveNetSettings, serialResponse::ok, states::saveNetSettings},
        {states::saveMonSettings, serialResponse::ok, states::saveMonSettings},
        {states::updateComplete, serialResponse::ok, states::updateComplete},
        {states::idle, serialResponse::fail, states::idle},
        {states::getMac, serialResponse::timeout, states::getMac},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(after_link_closed(c.before, c.report), c.after)
            << to_string(c.before) << " + " << to_string(c.report);
    }
}

TEST(MachineEvents, LoaderOutcomeForTheImageEndsTheWait) {
    struct Case {
        states before;
        std::string file;
        serialResponse status;
        states after;
        bool message;
    };
    const Case cases[] = {
        {states::serialFirmware, "dta.qv", serialResponse::ok, states::updateComplete, false},
        {states::serialFirmware, "dta.qv", serialResponse::timeout, states::bombOut, true},
        {states::serialFirmware, "dta.qv", serialResponse::fail, states::bombOut, true},
        {states::serialFirmware, "dta.qv", serialResponse::port_in_use, states::bombOut, true},
        {states::serialFirmware, "updateloader.ksv", serialResponse::ok, states::serialFirmware, false},
        {states::serialFirmware, "updateloader.ksv", serialResponse::fail, states::serialFirmware, false},
        // After closing (bombOut) or once a new run has begun (connect), a
        // report from a loader run that is still going changes nothing.
        {states::bombOut, "dta.qv", serialResponse::ok, states::bombOut, false},
        {states::bombOut, "dta.qv", serialResponse::timeout, states::bombOut, false},
        {states::connect, "dta.qv", serialResponse::ok, states::connect, false},
        {states::idle, "dta.qv", serialResponse::timeout, states::idle, false},
    };
    for (const Case& c : cases) {
        const LoaderOutcome outcome = after_loader_outcome(c.before, c.file, c.status);
        const std::string label = std::string(to_string(c.before)) + " " + c.file + " " + to_string(c.status);
        EXPECT_EQ(outcome.next, c.after) << label;
        EXPECT_EQ(outcome.tell_module_failure, c.message) << label;
    }
}

TEST_F(MachineTest, ProgressShowsLoadingTextAndGaugeWhileTheRunWaitsForTheTransfer) {
    fakes.loader.percentages = {0, 42, 99};
    machine->set_firmware(FirmwareDescription{"QV-2.5.0", "https://device.example.invalid/fw.bin"});
    machine->start_run_for_test(states::requestFirmware);
    ASSERT_GE(view.wait_for("connect:1"), 0);
    EXPECT_THAT(view.filtered({"status:Loading", "gauge:42", "gauge:99"}),
                ElementsAre("status:Loading 0%", "status:Loading 42%", "gauge:42", "status:Loading 99%", "gauge:99"));
    // A report once the run has ended shows nothing.
    const std::size_t ended = view.size();
    machine->percentage_callback(50);
    machine->close();
    EXPECT_TRUE(view.events_since(ended).empty());
}

TEST_F(MachineTest, NoPortChosenShowsTheMessageAndEndsTheRun) {
    machine->OnConnect();
    ASSERT_GE(view.wait_for("connect:1"), 0);
    machine->close();

    EXPECT_THAT(view.events(), ElementsAre("gauge:0", "connect:0", "update:0", "fw:", "values", "checkDhcp",
                                           "checkMonEnabled", "status:Connecting", "gauge:0", pause_event(3),
                                           "message:" + machine_messages::could_not_connect + "No port chosen.\n",
                                           "status:", "update:0", "save:0", "gauge:0", "connect:1"));
    EXPECT_EQ(machine->STATE.load(), states::bombOut);  // closing wrote it last
}

TEST_F(MachineTest, PressesActOnlyWhileARunWaits) {
    // No run: the state value says idle, but nothing would act on a press.
    EXPECT_FALSE(machine->isIdle());
    EXPECT_FALSE(machine->requestSave());
    EXPECT_FALSE(machine->OnUpdate());
    EXPECT_EQ(machine->STATE.load(), states::idle);

    // A run waiting in notConnectedIdle offers Update firmware only.
    machine->start_run_for_test(states::notConnectedIdle);
    ASSERT_GE(view.wait_for("connect:0", 5s, 2), 0);
    EXPECT_FALSE(machine->isIdle());
    EXPECT_FALSE(machine->requestSave());
    EXPECT_EQ(machine->STATE.load(), states::notConnectedIdle);
    machine->close();
}

TEST_F(MachineTest, WaitingStatesSendTheirValuesOncePerEntry) {
    machine->start_run_for_test(states::idle);
    ASSERT_GE(view.wait_for("status:Connected"), 0);
    // Let many passes go by.
    for (int i = 0; i < 20; ++i) ASSERT_GE(view.wait_for(pause_event(0.1), 5s, view.size()), 0);
    // The link closes under the waiting run.
    std::size_t mark = view.size();
    machine->ovrel_callback(serialResponse::ok);
    ASSERT_GE(view.wait_for("connect:0", 5s, mark), 0);
    for (int i = 0; i < 20; ++i) ASSERT_GE(view.wait_for(pause_event(0.1), 5s, view.size()), 0);
    const Events calls = view.filtered({"status:", "gauge:", "save:", "update:", "connect:"});
    mark = view.size();
    ASSERT_TRUE(machine->requestStop());
    ASSERT_GE(view.wait_for("connect:1", 5s, mark), 0);

    // The thread's start disables Connect and Update; the first idle pass sends
    // all four of its values, then nothing until the state changes.
    EXPECT_THAT(calls, ElementsAre("connect:0", "update:0", "save:1", "update:0", "status:Connected", "gauge:0",
                                   "update:1", "save:0", "connect:0"));

    // A second run starting in idle sends the idle values again, the gauge
    // too, although the view was last told 0 by the stopped run's end.
    mark = view.size();
    machine->start_run_for_test(states::idle);
    ASSERT_GE(view.wait_for("status:Connected", 5s, mark), 0);
    machine->close();
    EXPECT_THAT(view.filtered({"status:", "gauge:", "save:", "update:", "connect:"}, mark),
                ElementsAre("connect:0", "update:0", "save:1", "update:0", "status:Connected", "gauge:0"));
}

}  // namespace
}  // namespace ovrel::test
