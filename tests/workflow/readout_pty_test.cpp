// The read-out, the save and the end of a run against the real module link and
// the virtual module on a pseudo-terminal.
#include "platform/serial_port.h"
#include "tests/workflow/machine_fixture.h"

#include <chrono>

namespace ovrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string p01 = pause_event(0.1);

// Everything the view and the sleeper see from Connect to the first idle pass
// with the virtual module's default contents.
Events readout_sequence(const std::string& update_enabled) {
    return {"gauge:0",
            "connect:0",
            "update:0",
            "fw:",
            "values",
            "checkDhcp",
            "checkMonEnabled",
            "status:Connecting",
            "gauge:0",
            pause_event(3),
            "status:Get FW",
            "gauge:5",
            p01,
            "fw:QV-2.4.1\n",
            p01,
            "status:Get Mac",
            "gauge:5",
            p01,
            p01,
            "status:Get Serial",
            "gauge:10",
            p01,
            p01,
            "status:Get Network config",
            "gauge:90",
            p01,
            p01,
            "status:Get Monitoring config",
            "gauge:90",
            p01,
            "values",
            "checkDhcp",
            "checkMonEnabled",
            p01,
            "save:1",
            "update:" + update_enabled,
            "status:Connected",
            "gauge:0"};
}

TEST_F(MachineOnPty, ReadOutFillsTheFormAndWaitsInIdle) {
    const long idle = read_out();
    ASSERT_GE(idle, 0);
    const Events events = view.events();
    EXPECT_THAT(Events(events.begin(), events.begin() + idle + 1), ElementsAreArray(readout_sequence("1")));
    EXPECT_THAT(commands(), ElementsAre("-a", "-r ", "-j ", "-i ", "-h ", "-g "));

    // The records and the identity hold the module's values, as the form saw them.
    const network_settings net = view.last_net();
    const monitor_settings mon = view.last_mon();
    EXPECT_TRUE(net.dhcp_enabled);
    EXPECT_EQ(net.static_ip_address, "192.168.1.100");
    EXPECT_EQ(net.secondary_dns, "8.8.4.4");
    EXPECT_FALSE(mon.monitoring_enabled);
    EXPECT_EQ(mon.primary_monitoring_port, "3000");
    EXPECT_EQ(machine->unit_record().serial_no, "QV24000123");
    EXPECT_EQ(machine->unit_record().mac_address, "00:1A:2B:3C:4D:5E\n");  // as the link gave it
    EXPECT_EQ(machine->device_firmware(), "QV-2.4.1\n");
    EXPECT_TRUE(machine->isIdle());
    EXPECT_EQ(machine->STATE.load(), states::idle);
}

TEST_F(MachineOnPty, UpdateIsOfferedOnlyWhenTheVersionsReallyDiffer) {
    struct Case {
        std::string module_version;
        std::optional<FirmwareDescription> latest;
        std::string update_enabled;
    };
    const Case cases[] = {
        {"QV-2.4.1", FirmwareDescription{"QV-2.4.1", "https://x.invalid/a"}, "0"},
        {"  QV-2.4.1 ", FirmwareDescription{"QV-2.4.1", "https://x.invalid/a"}, "0"},
        {"QV-2.4.1", FirmwareDescription{"QV-2.5.0", "https://x.invalid/b"}, "1"},
        {"QV-2.4.1", std::nullopt, "1"},
    };
    for (const Case& c : cases) {
        tools::ModuleContents contents;
        contents.firmware = c.module_version;
        module.set_contents(contents);
        machine->set_firmware(c.latest);
        if (machine->run_active()) {
            ASSERT_TRUE(stop_run());
        }
        const std::size_t from = view.size();
        const long idle = read_out();
        ASSERT_GE(idle, 0) << c.module_version;
        const Events events = view.events();
        EXPECT_EQ(last_of(Events(events.begin() + static_cast<long>(from), events.begin() + idle + 1), "update:"),
                  c.update_enabled)
            << "'" << c.module_version << "'";
    }
}

TEST_F(MachineOnPty, SaveWritesBothStringsShowsTheCompletionAndEndsTheRun) {
    ASSERT_GE(read_out(), 0);
    // What the settings form does on the GUI thread after checking isIdle().
    ASSERT_TRUE(machine->isIdle());
    network_settings edited_net = machine->net_record();
    monitor_settings edited_mon = machine->mon_record();
    edited_net.dhcp_enabled = false;
    edited_net.static_ip_address = "10.0.0.5";
    edited_mon.account_code = "4321";
    const std::string net_string = edited_net.get_string();
    const std::string mon_string = edited_mon.get_string();
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
    ASSERT_TRUE(run_ended(from));
    ASSERT_TRUE(module_received("-p"));

    EXPECT_THAT(slice(view.events(), "status:Saving", "connect:1", from),
                // After the monitoring string, both strings are read again.
                ElementsAre("status:Saving", p01, p01, p01, "gauge:98", "status:Saving", p01, p01, p01, p01, "gauge:99",
                            "status:Update complete!", "gauge:100", "status:Update complete",
                            // The version the module runs, not the latest on offer.
                            "message:Update complete\nMAC: 00:1A:2B:3C:4D:5E\n\nSerial: QV24000123\nFW Version: "
                            "QV-2.4.1\n",
                            "status:", "update:0", "save:0", "gauge:0", "connect:1"));
    EXPECT_THAT(commands(), ElementsAre("-a", "-r ", "-j ", "-i ", "-h ", "-g ", "-i ", "-d " + net_string,
                                        "-e " + mon_string, "-h ", "-g ", "-p"));
    EXPECT_EQ(module.contents().network, net_string);
    EXPECT_EQ(module.contents().monitoring, mon_string);
    EXPECT_NE(net_string.find("10.0.0.5"), std::string::npos);
    EXPECT_FALSE(machine->isIdle());
    EXPECT_FALSE(machine->requestSave());  // nothing waits any more
}

// A network edit saved after a read-out leaves the module's monitoring
// settings exactly as they were, also when every reply arrived with its CR
// and LF in two reads and when the reader cleaned values away.
TEST_F(MachineOnPty, NetworkEditLeavesTheMonitoringStringAsItWasRead) {
    const std::string credentials = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station1,p@ss,";
    const struct {
        const char* name;
        bool split;
        std::string monitoring;
    } cases[] = {
        {"receiver user and password the reader empties", false, credentials},
        {"every line end split over two reads", true, tools::ModuleContents{}.monitoring},
        {"both", true, credentials},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools::ModuleContents contents;
        contents.monitoring = c.monitoring;
        module.set_contents(contents);
        tools::ModuleFaults faults;
        faults.split_line_end = c.split;
        faults.split_pause = 100ms;
        module.set_faults(faults);
        ASSERT_GE(read_out(), 0);
        EXPECT_EQ(view.last_mon().primary_monitoring_port, "3000");

        network_settings edited_net = machine->net_record();
        monitor_settings edited_mon = machine->mon_record();
        edited_net.primary_dns = "10.0.0.9";
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
        ASSERT_TRUE(run_ended(from));
        EXPECT_GE(view.wait_for("message:Update complete\nMAC: 00:1A:2B:3C:4D:5E\n\nSerial: QV24000123\n"
                                "FW Version: QV-2.4.1\n",
                                1s, from),
                  0);
        EXPECT_EQ(module.contents().monitoring, c.monitoring);
        EXPECT_EQ(module.contents().network,
                  "true,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.254,10.0.0.9,8.8.4.4,");
    }
}

TEST_F(MachineOnPty, RefusedNetworkStringEndsTheRunWithoutTheMonitoringString) {
    ASSERT_GE(read_out(), 0);
    tools::ModuleFaults faults;
    faults.refuse_settings = true;
    module.set_faults(faults);
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->requestSave());
    ASSERT_TRUE(run_ended(from));
    ASSERT_TRUE(module_received("-p"));

    EXPECT_THAT(slice(view.events(), "status:Saving", "connect:1", from),
                ElementsAre("status:Saving", p01, p01, "message:Failed to set network settings.\n", "gauge:98",
                            "status:", "update:0", "save:0", "gauge:0", "connect:1"));
    const std::vector<std::string> sent = commands();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[6], "-i ");
    EXPECT_EQ(sent[7].rfind("-d ", 0), 0u);
    EXPECT_EQ(sent[8], "-p");
    EXPECT_EQ(module.contents().network, tools::ModuleContents().network);  // nothing stored
}

// A settings read answered with no settings string ends the run with the
// read's message: the records keep nothing from it, and no Save can write
// their fallbacks over what the module holds.
TEST_F(MachineOnPty, SettingsReadWithoutASettingsStringEndsTheRunAndAllowsNoSave) {
    const tools::ModuleContents good;
    const struct {
        const char* name;
        bool network;
        std::string held;
    } cases[] = {
        {"network ERR", true, "ERR"},
        {"network empty line", true, ""},
        {"monitoring ERR", false, "ERR"},
        {"monitoring a field short", false, "false,0000,801,802,1,0.0.0.0,0.0.0.0,,,3000,3001,24,0,,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools::ModuleContents contents = good;
        (c.network ? contents.network : contents.monitoring) = c.held;
        module.set_contents(contents);
        const std::size_t from = view.size();
        const std::size_t first_command = module.commands().size();
        ASSERT_TRUE(on_gui([&] { return machine->OnConnect(); }));
        ASSERT_TRUE(run_ended(from));
        const Events all = view.events();
        // From the settings reads on: Connect itself shows the starting values.
        const auto reads = std::find(all.begin() + static_cast<long>(from), all.end(), "status:Get Network config");
        const Events events(reads, all.end());
        EXPECT_THAT(events, ::testing::Contains(c.network ? "message:Failed to get Net config.\n"
                                                          : "message:Failed to get Monitoring config.\n"));
        EXPECT_THAT(events, ::testing::Not(::testing::Contains("values")));
        EXPECT_THAT(events, ::testing::Not(::testing::Contains("save:1")));
        EXPECT_FALSE(machine->requestSave());
        EXPECT_THAT(commands(first_command), ::testing::Each(::testing::Not(::testing::AnyOf(
                                                 ::testing::StartsWith("-d"), ::testing::StartsWith("-e")))));
        EXPECT_EQ(module.contents().network, contents.network);
        EXPECT_EQ(module.contents().monitoring, contents.monitoring);
    }
}

// After the run has given up on the module, only Update firmware is offered.
void expect_not_connected_idle(const Events& events, UpdateMachine& machine) {
    EXPECT_EQ(last_of(events, "update:"), "1");
    EXPECT_EQ(last_of(events, "save:"), "0");
    EXPECT_EQ(last_of(events, "connect:"), "0");
    EXPECT_EQ(machine.STATE.load(), states::notConnectedIdle);
    EXPECT_FALSE(machine.isIdle());
    EXPECT_FALSE(machine.requestSave());
}

// The cable pulled at each step of a read-out: whichever step fails, the
// installer is told what could not be read, and the run never just returns
// to Connect in silence.
TEST_F(MachineOnPty, EveryFailingReadOutStepSaysWhatCouldNotBeRead) {
    const struct {
        int answered;  // exchanges the module answers before the pull, the handshake first
        std::string message;
    } cases[] = {
        {1, machine_messages::no_firmware_version},    {2, machine_messages::no_mac},
        {3, machine_messages::no_serial_number},       {4, machine_messages::no_network_settings},
        {5, machine_messages::no_monitoring_settings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A module of its own each time: a pulled cable stays pulled.
        tools::VirtualModule pulled;
        tools::ModuleFaults faults;
        faults.pull_after_exchanges = c.answered;
        pulled.set_faults(faults);
        new_machine(sleeper);
        machine->set_port(pulled.port_path());
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->OnConnect());
        ASSERT_GE(view.wait_for("message:" + c.message, 15s, from), 0);
        // A failed MAC read is asked again until the run is stopped; the
        // others end the run or wait in notConnectedIdle.
        machine->requestStop();
        ASSERT_TRUE(run_ended(from));
        machine.reset();
    }
}

// A port that cannot be opened: the window's line, then why.
TEST_F(MachineOnPty, APortThatCannotBeOpenedSaysWhy) {
    const std::string missing = (workdir.path() / "ttyACM-gone").string();
    struct Case {
        const char* name;
        std::string port;
        std::string cause;
    };
    const Case cases[] = {
        {"not present", missing, "Port " + missing + " is not present"},
        {"held by another program", module.port_path(), "in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other program: an open of its own, which the port keeps to itself.
        auto held = platform::SerialPort::open(module.port_path(), 9600, std::chrono::milliseconds(0));
        ASSERT_TRUE(held.port) << held.message;
        machine->set_port(c.port);
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->OnConnect());
        ASSERT_TRUE(run_ended(from));
        const Events messages = view.filtered({"message:"}, from);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("message:" + machine_messages::could_not_connect)) << messages[0];
        EXPECT_NE(messages[0].find(c.cause), std::string::npos) << messages[0];
    }
}

TEST_F(MachineOnPty, SilentModuleEndsInNotConnectedIdle) {
    tools::ModuleFaults faults;
    faults.silent = true;
    ASSERT_GE(connect_failing_firmware_question(faults), 0);
    // Several waiting passes, so that a pass that would change the buttons shows.
    for (int i = 0; i < 5; ++i) ASSERT_GE(view.wait_for(p01, 5s, view.size()), 0);

    const Events events = view.events();
    EXPECT_THAT(slice(events, "status:Connecting", "connect:0"),
                ElementsAre("status:Connecting", "gauge:0", pause_event(3), "status:Get FW", "gauge:5", p01,
                            "fw:", "status:Idle", firmware_question_failed, "update:1", "save:0", "connect:0"));
    expect_not_connected_idle(events, *machine);
    // The link gave up after its handshake and sent its disconnect. The
    // firmware question (and the machine's own close) may slip in between the
    // link's exchanges; nothing else goes out.
    const std::vector<std::string> sent = commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "-a");
    EXPECT_GE(std::count(sent.begin(), sent.end(), "-p"), 1);
    EXPECT_THAT(sent, ::testing::Each(::testing::AnyOf("-a", "-r ", "-p")));
}

TEST_F(MachineOnPty, ModuleThatNeverAnswersTheFirmwareQuestionIsClosedByTheMachine) {
    tools::ModuleFaults faults;
    faults.mute_firmware = true;
    ASSERT_GE(connect_failing_firmware_question(faults), 0);

    expect_not_connected_idle(view.events(), *machine);
    EXPECT_THAT(commands(), ElementsAre("-a", "-r ", "-p"));
    EXPECT_FALSE(module.connected());
}

TEST_F(MachineOnPty, FailedMacReadIsAskedAgainOnceTheMessageIsDismissed) {
    tools::ModuleFaults faults;
    faults.failing_mac_reads = 2;
    module.set_faults(faults);
    view.block_messages(true);
    machine->OnConnect();

    const auto mac_requests = [&] {
        const auto sent = commands();
        return std::count(sent.begin(), sent.end(), "-j ");
    };
    for (int failure = 1; failure <= 2; ++failure) {
        ASSERT_TRUE(view.wait_for_blocked(1)) << failure;
        // While the box is up, the machine does not ask again.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(mac_requests(), failure);
        view.release_messages();
    }
    const long idle = view.wait_for("status:Connected");
    ASSERT_GE(idle, 0);

    EXPECT_THAT(
        slice(view.events(), "status:Get Mac", "status:Get Serial"),
        ElementsAre("status:Get Mac", "gauge:5", p01, "message:Failed to get MAC.\n", "status:Get Mac", "gauge:5", p01,
                    "message:Failed to get MAC.\n", "status:Get Mac", "gauge:5", p01, p01, "status:Get Serial"));
    EXPECT_EQ(mac_requests(), 3);
    EXPECT_EQ(machine->unit_record().mac_address, "00:1A:2B:3C:4D:5E\n");
}

TEST_F(MachineOnPty, SerialNumberOfTheWrongLengthIsRefusedAndTheReadOutGoesOn) {
    for (const std::string bad : {"QV2400012", "QV240001234"}) {  // 9 and 11 characters
        tools::ModuleContents contents;
        contents.serial = bad;
        module.set_contents(contents);
        ASSERT_GE(read_out(), 0) << bad;
        EXPECT_EQ(machine->unit_record().serial_no, "") << bad;
        machine->close();
    }
}

// Connect is offered with the rest of a run's end, while the link still
// waits out its disconnect: a press then is taken at once, and the next run
// opens the port once the old link has closed it.
TEST_F(MachineOnPty, ConnectPressedAsARunEndsIsTakenAtOnce) {
    for (const bool after_save : {true, false}) {
        SCOPED_TRACE(after_save ? "after a save" : "after a refused package");
        ASSERT_GE(read_out(), 0);
        const std::size_t before = commands().size();
        const std::size_t from = view.size();
        if (after_save) {
            network_settings edited_net = machine->net_record();
            edited_net.primary_dns = "10.0.0.9";
            ASSERT_TRUE(machine->requestSave(edited_net, machine->mon_record()));
        } else {
            machine->set_firmware(std::nullopt);
            ASSERT_TRUE(machine->OnUpdate());
        }
        const long offered = view.wait_for("connect:1", 15s, from);
        ASSERT_GE(offered, 0);
        const auto pressed = Clock::now();
        EXPECT_TRUE(on_gui([&] { return machine->OnConnect(); }));
        EXPECT_LT(Clock::now() - pressed, 50ms);
        ASSERT_GE(view.wait_for("status:Connected", 15s, static_cast<std::size_t>(offered)), 0);

        // The old run's disconnect, then the new run's handshake.
        const std::vector<std::string> sent = commands(before);
        const auto disconnect = std::find(sent.begin(), sent.end(), "-p");
        ASSERT_NE(disconnect, sent.end());
        EXPECT_THAT(std::vector<std::string>(disconnect, sent.end()),
                    ElementsAre("-p", "-a", "-r ", "-j ", "-i ", "-h ", "-g "));
        machine->set_firmware(latest_offered);
        ASSERT_TRUE(stop_run());
    }
}

TEST_F(MachineOnPty, SecondConnectReadsAgainAndOverwritesWhatArrives) {
    ASSERT_GE(read_out(), 0);
    ASSERT_TRUE(machine->isIdle());
    network_settings edited_net = machine->net_record();
    monitor_settings edited_mon = machine->mon_record();
    edited_net.static_ip_address = "10.9.9.9";  // edited, then saved
    const std::size_t saved = view.size();
    ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
    ASSERT_TRUE(run_ended(saved));
    ASSERT_TRUE(module_received("-p"));

    tools::ModuleContents other;
    other.mac = "00:AA:BB:CC:DD:EE";
    other.serial = "QV24000999";
    other.network = "true,172.16.0.2,255.255.0.0,172.16.0.1,172.16.0.254,1.1.1.1,1.0.0.1,";
    module.set_contents(other);
    const std::size_t before = commands().size();
    ASSERT_GE(read_out(), 0);

    const std::vector<std::string> sent = commands();
    EXPECT_THAT(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
                ElementsAre("-a", "-r ", "-j ", "-i ", "-h ", "-g "));
    EXPECT_EQ(machine->unit_record().mac_address, "00:AA:BB:CC:DD:EE\n");
    EXPECT_EQ(machine->unit_record().serial_no, "QV24000999");
    EXPECT_EQ(view.last_net().static_ip_address, "172.16.0.2");
    EXPECT_EQ(machine->STATE.load(), states::idle);
}

// Module A read, then module B on the same cable: whatever B does not give
// shows empty, never as A's.
TEST_F(MachineOnPty, NothingOfTheModuleBeforeShowsAsTheNextOnesIdentity) {
    const struct {
        const char* name;
        bool silent;
        std::string serial;
    } cases[] = {{"module B silent", true, "QV24000999"}, {"module B with a 9-character serial", false, "QV2400099"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.set_contents(tools::ModuleContents{});
        module.set_faults(tools::ModuleFaults{});
        ASSERT_GE(read_out(), 0);
        ASSERT_EQ(machine->unit_record().serial_no, "QV24000123");
        machine->close();

        tools::ModuleContents b;
        b.mac = "00:AA:BB:CC:DD:EE";
        b.serial = c.serial;
        module.set_contents(b);
        tools::ModuleFaults faults;
        faults.silent = c.silent;
        module.set_faults(faults);
        const std::size_t from = view.size();
        machine->OnConnect();
        // The window is given the emptied identity before anything of B is asked.
        const long values = view.wait_for("values", 10s, from);
        const long connecting = view.wait_for("status:Connecting", 10s, from);
        ASSERT_GE(values, 0);
        EXPECT_LT(values, connecting);
        const std::string end = c.silent ? firmware_question_failed : "status:Connected";
        ASSERT_GE(view.wait_for(end, 15s, from), 0);

        EXPECT_EQ(machine->unit_record().serial_no, "");
        EXPECT_EQ(machine->unit_record().mac_address, c.silent ? "" : "00:AA:BB:CC:DD:EE\n");
        if (c.silent) {
            EXPECT_EQ(machine->device_firmware(), "");
        }
        machine->close();
    }
}

// Module A read, with its receiver credentials, then a read-out of module B
// that fails: the form shows nothing of A, neither its settings nor its
// firmware, and the records the next Save would send hold none of it either.
TEST_F(MachineOnPty, AFailedReadOutOfTheNextModuleShowsNothingOfTheOneBefore) {
    const std::string receiver_password = "Rx7pass9";
    const struct {
        const char* name;
        bool silent;     // B never answers: not even its firmware version shows
        int pull_after;  // B's cable pulled when the request after this many of B's arrives; -1: never
        std::string failure;
    } cases[] = {
        {"B silent", true, -1, firmware_question_failed},
        // Handshake, firmware, MAC and serial number answered.
        {"B's network settings not read", false, 4, "message:Failed to get Net config.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools::ModuleContents a;
        a.monitoring = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station," + receiver_password + ",";
        a.network = "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,";
        module.set_contents(a);
        module.set_faults({});
        new_machine(sleeper);
        ASSERT_GE(read_out(), 0);
        ASSERT_EQ(view.last_mon().monitor_pass, receiver_password);
        machine->close();

        tools::ModuleContents b;
        b.firmware = "QV-3.0.0";
        module.set_contents(b);
        tools::ModuleFaults faults;
        faults.silent = c.silent;
        if (c.pull_after >= 0) {
            // The module counts every command it answered, the keep-alive
            // polls aside.
            const auto sent = commands();
            faults.pull_after_exchanges = c.pull_after + static_cast<int>(sent.size()) -
                                          static_cast<int>(std::count(sent.begin(), sent.end(), "-q"));
        }
        module.set_faults(faults);
        const std::size_t from = view.size();
        machine->OnConnect();
        ASSERT_GE(view.wait_for(c.failure, 15s, from), 0);

        // Cleared before anything of B is asked, the check boxes' fields
        // switched to match.
        const Events events = view.events_since(from);
        EXPECT_THAT(slice(events, "fw:", "status:Connecting"),
                    ElementsAre("fw:", "values", "checkDhcp", "checkMonEnabled", "status:Connecting"));
        EXPECT_EQ(last_of(events, "fw:"), c.silent ? "" : "QV-3.0.0\n");
        // The form as before any read-out.
        const monitor_settings shown_mon = view.last_mon();
        const network_settings shown_net = view.last_net();
        EXPECT_EQ(shown_mon.monitor_pass, "");
        EXPECT_EQ(shown_mon.monitor_user, "");
        EXPECT_EQ(shown_mon.account_code, "");
        EXPECT_FALSE(shown_mon.monitoring_enabled);
        EXPECT_EQ(shown_net.get_string(), network_settings().get_string());
        EXPECT_TRUE(shown_net.dhcp_enabled);
        // And so are the records themselves.
        EXPECT_EQ(machine->mon_record().get_string(), monitor_settings().get_string());
        EXPECT_EQ(machine->net_record().get_string(), network_settings().get_string());
        if (!c.silent) {
            EXPECT_EQ(machine->unit_record().serial_no, "QV24000123");  // B's, read before the failure
        }
        machine->close();
    }
}

TEST_F(MachineOnPty, ConnectIsRefusedUntilTheRunsThreadHasEnded) {
    ASSERT_GE(read_out(), 0);
    const std::size_t before = commands().size();
    // A run waiting in idle is not ended by a second Connect, and the press
    // does not wait for it either.
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_FALSE(machine->OnConnect());
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 200ms);  // no wait for the run
    EXPECT_TRUE(machine->isIdle());

    // Stopped, the run closes its link and then offers Connect, which works.
    ASSERT_TRUE(stop_run());
    ASSERT_GE(read_out(), 0);
    const std::vector<std::string> sent = commands();
    EXPECT_THAT(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
                ElementsAre("-p", "-a", "-r ", "-j ", "-i ", "-h ", "-g "));
}

TEST_F(MachineOnPty, ClosingDuringAReadOutReleasesTheMessageAndClosesTheLink) {
    tools::ModuleFaults faults;
    faults.failing_mac_reads = 1000;
    module.set_faults(faults);
    view.block_messages(true);
    machine->OnConnect();
    ASSERT_TRUE(view.wait_for_blocked(1));

    // What the window does: set its closing flag (which releases the box),
    // then the machine's share of closing.
    const auto start = std::chrono::steady_clock::now();
    view.closing();
    machine->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // Closing wrote bombOut; the link's close report that followed is the last word.
    EXPECT_EQ(machine->STATE.load(), states::notConnectedIdle);
    const std::vector<std::string> sent = commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "-p");
    // Between the box's release and the stop, the thread may have asked once
    // more; nothing goes out after the disconnect.
    const auto mac_requests = std::count(sent.begin(), sent.end(), "-j ");
    EXPECT_GE(mac_requests, 1);
    EXPECT_LE(mac_requests, 2);
    EXPECT_FALSE(module.connected());
}

TEST_F(MachineOnPty, StoppedDuringTheConnectPauseOpensNoPort) {
    for (const StopWay& way : stop_ways) {
        SCOPED_TRACE(way.name);
        PauseHold hold(sleeper, 3.0);
        new_machine(hold);
        machine->OnConnect();
        ASSERT_TRUE(hold.gate.wait_until_waiting());

        stop_held_run(*machine, view, hold, way);

        // The port was never opened: not a byte reached the module.
        EXPECT_THAT(commands(), ::testing::IsEmpty());
        EXPECT_TRUE(module.transcript().empty());
        EXPECT_FALSE(module.connected());
        machine.reset();
    }
}

// The prescribed pauses really happen with the production sleeper: 3 s before
// the port opens, 0.1 s before and after each read.
TEST(MachineRealTime, ReadOutTakesItsPrescribedPauses) {
    ScopedWorkdir workdir;
    tools::VirtualModule module;
    RecordingView view;
    UpdateMachine machine(view, {}, real_sleeper());
    machine.set_port(module.port_path());

    const auto start = std::chrono::steady_clock::now();
    machine.OnConnect();
    const long connected = view.wait_for("status:Connected", 20s);
    ASSERT_GE(connected, 0);
    const long get_fw = view.wait_for("status:Get FW");
    const long connecting = view.wait_for("status:Connecting");

    using seconds = std::chrono::duration<double>;
    EXPECT_GE(
        seconds(view.time_of(static_cast<std::size_t>(get_fw)) - view.time_of(static_cast<std::size_t>(connecting)))
            .count(),
        3.0);
    // 3 s, then two 0.1 s pauses around each of the five reads.
    const double total = seconds(view.time_of(static_cast<std::size_t>(connected)) - start).count();
    EXPECT_GE(total, 4.0);
    EXPECT_LT(total, 10.0);
    view.closing();
    machine.close();
}

}  // namespace
}  // namespace ovrel::test
