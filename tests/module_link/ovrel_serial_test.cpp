// The module link over a pseudo-terminal: the real serial port and ovrel_serial
// against the virtual module, faults included.
#include "link_fixture.h"

#include "platform/serial_port.h"

#include <atomic>
#include <functional>
#include <thread>

namespace ovrel::test {
namespace {

TEST_F(LinkTest, RequestMadeRightAfterConstructionWaitsForTheHandshake) {
    // A slow handshake reply: a request that did not wait would reach the
    // module before the handshake's reply went out. Whether the caller or the
    // link thread writes first is up to the scheduler, so try a few links.
    set_faults([](VirtualModule::Faults& f) { f.reply_delay = 150ms; });
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::size_t first_command = module.commands().size();
        auto link = open_link();
        EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::ok, "QV-2.4.1\n"));
        link->close_port();

        const auto commands = module.commands();
        ASSERT_GE(commands.size(), first_command + 2);
        EXPECT_EQ(commands[first_command].text, "-a");
        EXPECT_EQ(commands[first_command + 1].text, "-r ");
        Clock::time_point handshake_reply{};
        for (const auto& record : module.transcript()) {
            if (record.direction == VirtualModule::Direction::from_module && record.at >= commands[first_command].at) {
                handshake_reply = record.at;
                EXPECT_EQ(VirtualModule::hex(record.bytes), VirtualModule::hex("CONNOK\r\n"));
                break;
            }
        }
        EXPECT_GT(commands[first_command + 1].at, handshake_reply);
    }
    EXPECT_EQ(closes.results(), std::vector<serialResponse>(4, serialResponse::ok));
}

TEST_F(LinkTest, EveryCommandWritesItsBytesAndGetsItsReply) {
    struct Case {
        const char* name;
        std::function<SerialReply(ovrel_serial&)> call;
        std::string written;  // hex
        SerialReply reply;
    };
    auto command = [](serialResponse (ovrel_serial::*op)()) {
        return [op](ovrel_serial& link) { return SerialReply((link.*op)(), ""); };
    };
    auto setter = [](serialResponse (ovrel_serial::*op)(const std::string&), const std::string& argument) {
        return [op, argument](ovrel_serial& link) { return SerialReply((link.*op)(argument), ""); };
    };
    const VirtualModule::Contents held = module.contents();
    const std::string net = "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,";
    const std::string mon = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,pw1,";
    const Case cases[] = {
        {"firmware", &ovrel_serial::get_firmware, "2D 72 20 0D", {serialResponse::ok, held.firmware + "\n"}},
        {"mac", &ovrel_serial::get_mac, "2D 6A 20 0D", {serialResponse::ok, held.mac + "\n"}},
        {"serial", &ovrel_serial::get_serial, "2D 69 20 0D", {serialResponse::ok, held.serial + "\n"}},
        {"network", &ovrel_serial::get_network_config, "2D 68 20 0D", {serialResponse::ok, held.network + "\n"}},
        {"monitoring", &ovrel_serial::get_monitor_config, "2D 67 20 0D", {serialResponse::ok, held.monitoring + "\n"}},
        {"cert", &ovrel_serial::get_cert, "2D 6E 20 0D", {serialResponse::ok, held.cert + "\n"}},
        {"key", &ovrel_serial::get_key, "2D 6F 20 0D", {serialResponse::ok, held.key + "\n"}},
        {"set network",
         setter(&ovrel_serial::send_network_config, net),
         VirtualModule::hex("-d " + net + "\r"),
         {serialResponse::ok, ""}},
        {"set monitoring",
         setter(&ovrel_serial::send_monitor_config, mon),
         VirtualModule::hex("-e " + mon + "\r"),
         {serialResponse::ok, ""}},
        {"set mac", setter(&ovrel_serial::send_mac, "AA:BB"), "2D 6B 20 41 41 3A 42 42 0D", {serialResponse::ok, ""}},
        {"set serial", setter(&ovrel_serial::send_serial, "QV1"), "2D 73 20 51 56 31 0D", {serialResponse::ok, ""}},
        {"set cert", setter(&ovrel_serial::send_cert, "C"), "2D 62 20 43 0D", {serialResponse::ok, ""}},
        {"set key", setter(&ovrel_serial::send_key, "K"), "2D 63 20 4B 0D", {serialResponse::ok, ""}},
        {"poll", command(&ovrel_serial::send_poll), "2D 71 0D", {serialResponse::ok, ""}},
        {"connect again", command(&ovrel_serial::send_connect), "2D 61 0D", {serialResponse::ok, ""}},  // "OK"
        {"boot", command(&ovrel_serial::send_boot), "2D 6D 20 0D", {serialResponse::ok, ""}},
        {"disconnect",
         command(&ovrel_serial::send_disconnect),
         "2D 70 0D",
         {serialResponse::fail, ""}},  // no success token
    };
    auto link = open_link();
    ASSERT_EQ(link->send_poll(), serialResponse::ok);  // the handshake is over
    for (const Case& c : cases) {
        const std::size_t mark = module.transcript().size();
        EXPECT_EQ(c.call(*link), c.reply) << c.name;
        EXPECT_EQ(written_since(mark), c.written) << c.name;
    }
    const VirtualModule::Contents stored = module.contents();
    EXPECT_EQ(stored.network, net);
    EXPECT_EQ(stored.monitoring, mon);
    EXPECT_EQ(stored.mac, "AA:BB");
    EXPECT_EQ(stored.serial, "QV1");
    EXPECT_EQ(stored.cert, "C");
    EXPECT_EQ(stored.key, "K");
    EXPECT_TRUE(closes.results().empty());
}

TEST_F(LinkTest, OkToTheHandshakeIsASuccessfulConnect) {
    {
        auto first = open_link();
        ASSERT_EQ(first->get_serial().first, serialResponse::ok);
    }  // dropped without the disconnect command: the module stays connected
    ASSERT_TRUE(module.connected());

    ::testing::internal::CaptureStdout();
    auto link = open_link();
    const SerialReply firmware = link->get_firmware();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(firmware.first, serialResponse::ok);
    EXPECT_NE(out.find("already connected\nConnected\n"), std::string::npos) << out;
    EXPECT_TRUE(closes.results().empty());
    EXPECT_TRUE(link->thread_alive());
}

// A USB adapter delivers data in packets: a reply may be cut anywhere, its
// CR LF included. Each cut reply reads as if whole, and the exchange after it
// reads its own reply.
TEST_F(LinkTest, ReplySplitAtAnyOffsetReadsAsIfWhole) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);  // handshake done
    const auto contents = module.contents();
    auto split = [&](std::size_t at) {
        auto faults = module.faults();
        faults.split_at = at;
        faults.split_pause = 60ms;
        module.set_faults(faults);
    };

    const std::size_t data_reply = contents.firmware.size() + 2;
    for (std::size_t at = 1; at < data_reply; ++at) {
        SCOPED_TRACE("firmware reply cut after byte " + std::to_string(at));
        split(at);
        EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::ok, contents.firmware + "\n"));
        split(0);
        EXPECT_EQ(link->get_mac(), SerialReply(serialResponse::ok, contents.mac + "\n"));
    }
    for (std::size_t at = 1; at < std::string("SETOK\r\n").size(); ++at) {
        SCOPED_TRACE("SETOK cut after byte " + std::to_string(at));
        split(at);
        EXPECT_EQ(link->send_network_config(contents.network), serialResponse::ok);
        split(0);
        EXPECT_EQ(link->get_network_config(), SerialReply(serialResponse::ok, contents.network + "\n"));
    }
}

TEST_F(LinkTest, DataReplyEndingInALoneCrEndsAfterTheSilence) {
    auto link = open_link(short_link_timings);
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    set_faults([](VirtualModule::Faults& f) { f.drop_line_end = true; });
    const auto contents = module.contents();
    auto with_cr = contents;
    with_cr.firmware += "\r";  // the module's line end lost its LF
    module.set_contents(with_cr);
    const auto start = Clock::now();
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::ok, contents.firmware + "\n"));
    expect_one_read_timeout(seconds_since(start), short_link_timings);  // the CR waited for an LF
    set_faults([](VirtualModule::Faults& f) { f.drop_line_end = false; });
    EXPECT_EQ(link->get_mac(), SerialReply(serialResponse::ok, contents.mac + "\n"));
}

TEST_F(LinkTest, StalePollIsSkipped) {
    set_faults([](VirtualModule::Faults& f) { f.stale_poll = true; });
    auto link = open_link();  // the handshake skips its stale POLL too
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::ok, "QV-2.4.1\n"));
    EXPECT_EQ(link->send_network_config("true,,,,,,,"), serialResponse::ok);
    EXPECT_EQ(link->send_poll(), serialResponse::ok);
    EXPECT_TRUE(closes.results().empty());
}

TEST_F(LinkTest, WrongTokenFailsAtOnce) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    set_faults([](VirtualModule::Faults& f) { f.wrong_token = true; });
    const auto start = Clock::now();
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::fail, ""));
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_TRUE(link->is_open());  // the link stays usable
    set_faults([](VirtualModule::Faults& f) { f.wrong_token = false; });
    EXPECT_EQ(link->get_firmware().first, serialResponse::ok);
}

TEST_F(LinkTest, RefusedSettingsWriteFailsAndStoresNothing) {
    auto link = open_link(short_link_timings);
    const std::string before = module.contents().network;
    set_faults([](VirtualModule::Faults& f) { f.refuse_settings = true; });
    const auto start = Clock::now();
    EXPECT_EQ(link->send_network_config("false,1.2.3.4,,,,,,"), serialResponse::fail);
    // "ERR" stays in the buffer until the silence.
    expect_one_read_timeout(seconds_since(start), short_link_timings);
    EXPECT_EQ(module.contents().network, before);
}

// At the real figures: the one silence the link's tests sit out in full, so
// that the 2-s read time-out the program uses stays checked.
TEST_F(LinkTest, ModuleThatHandshakesButNeverAnswersFailsAfterTheReadTimeout) {
    set_faults([](VirtualModule::Faults& f) { f.mute_firmware = true; });
    const LinkTimings real;
    ASSERT_EQ(real.read_timeout, 2000ms);
    auto link = open_link(real);
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    const auto start = Clock::now();
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::fail, ""));
    expect_one_read_timeout(seconds_since(start), real);
    EXPECT_EQ(link->get_mac().first, serialResponse::ok);  // nothing else is disturbed
}

TEST_F(LinkTest, SilentModuleFailsTheHandshakeThenClosesTheLink) {
    set_faults([](VirtualModule::Faults& f) { f.silent = true; });
    std::atomic<ovrel_serial*> seen{nullptr};
    std::atomic<bool> stop_asked{false};
    ::testing::internal::CaptureStdout();
    const auto start = Clock::now();
    auto recorder = closes.callback();
    // On the failure report (on the link thread) the callback asks to stop the
    // thread, which cannot wait for itself.
    ovrel_serial link(
        module.port_path(),
        [&](serialResponse result) {
            recorder(result);
            if (result == serialResponse::fail && seen.load()) {
                seen.load()->stop_thread();
                stop_asked = true;
            }
        },
        short_link_timings);
    seen = &link;
    ASSERT_TRUE(link.init);
    EXPECT_EQ(link.get_firmware(), SerialReply(serialResponse::fail, ""));

    ASSERT_TRUE(closes.wait_for(2, 10s));
    EXPECT_EQ(closes.results(), (std::vector{serialResponse::fail, serialResponse::ok}));
    const double failed_after = std::chrono::duration<double>(closes.times()[0] - start).count();
    expect_one_read_timeout(failed_after, short_link_timings);
    EXPECT_TRUE(stop_asked);
    EXPECT_FALSE(link.is_open());

    const auto again = Clock::now();
    EXPECT_EQ(link.get_firmware(), SerialReply(serialResponse::fail, ""));  // closed: fails at once
    EXPECT_LT(seconds_since(again), 0.5);
    link.stop_thread();
    EXPECT_FALSE(link.thread_alive());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cant join\nFailed to connect\n"), std::string::npos) << out;
}

TEST_F(LinkTest, ClosePortTwiceTellsOkTwiceAndWritesOnce) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    const auto start = Clock::now();
    link->close_port();
    EXPECT_LT(seconds_since(start), 1.0);  // the module answers the disconnect
    EXPECT_FALSE(link->is_open());
    EXPECT_FALSE(link->thread_alive());
    link->close_port();
    EXPECT_EQ(closes.results(), (std::vector{serialResponse::ok, serialResponse::ok}));
    const auto texts = command_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "-p"), 1);
    EXPECT_FALSE(module.connected());
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::fail, ""));
}

TEST_F(LinkTest, ClosingFromTheCallerWhileThePollWaitsEndsTheThreadPromptly) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    link->close_port();
    const auto start = Clock::now();
    link.reset();  // joins the link thread, which was waiting for its first poll
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST_F(LinkTest, DroppingALinkNeitherTalksToTheModuleNorCallsBack) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    const std::size_t mark = module.transcript().size();
    const auto start = Clock::now();
    link.reset();
    EXPECT_LT(seconds_since(start), 0.5);
    EXPECT_EQ(written_since(mark), "");
    EXPECT_TRUE(closes.results().empty());
}

TEST_F(LinkTest, PortThatDidNotOpenFailsEverythingAtOnceAndWritesNothing) {
    // Another program holds the virtual module's port.
    auto holder = platform::SerialPort::open(module.port_path(), 115200, 2000ms);
    ASSERT_TRUE(holder.port);
    for (const std::string& port : {std::string(), std::string("/dev/ovrel-no-such-port"), module.port_path()}) {
        SCOPED_TRACE(port);
        const auto start = Clock::now();
        ovrel_serial link(port, closes.callback());
        EXPECT_FALSE(link.init);
        EXPECT_FALSE(link.is_open());
        EXPECT_EQ(link.get_firmware(), SerialReply(serialResponse::fail, ""));
        EXPECT_EQ(link.send_network_config("true,,,,,,,"), serialResponse::fail);
        link.close_port();
        link.stop_thread();
        EXPECT_FALSE(link.thread_alive());
        EXPECT_LT(seconds_since(start), 0.5);
    }
    EXPECT_TRUE(closes.results().empty());
    EXPECT_TRUE(module.transcript().empty());
}

TEST_F(LinkTest, PulledCableFailsRequestsWithoutThrowing) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    module.pull_cable();
    const auto start = Clock::now();
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::fail, ""));
    EXPECT_EQ(link->send_network_config("true,,,,,,,"), serialResponse::fail);
    EXPECT_LT(seconds_since(start), 1.0);
    link->close_port();
    EXPECT_EQ(closes.results(), std::vector{serialResponse::ok});
}

TEST_F(LinkTest, SettingsStringThatWouldEndEarlyOrShiftFieldsIsNotSent) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    const struct {
        const char* name;
        bool network;
        std::string text;
    } refused[] = {
        // The module would end the write at the CR and run "-m" as a command of its own.
        {"network string with a CR", true, "true,10.0.0.5\r-m ,,,,,,"},
        {"monitoring string with a CR", false, "x\r,,,,,,,,,,,,,,,"},
        // The module stores fields by position: a comma inside one shifts the rest.
        {"network string with a comma inside a field", true, "false,10.0.0.5,255.255.255.0,10,0.0.1,,,,"},
        {"network string a field short", true, "true,,,,,,"},
        {"network string not ending in its comma", true, "true,,,,,,,x"},
        {"monitoring string with a comma in the user", false, "true,1234,801,802,1,,,,,3000,3001,24,0,a,b,pw,"},
        {"monitoring string a field short", false, "false,,,,,,,,,,,,,,"},
        {"empty monitoring string", false, ""},
    };
    const std::size_t mark = module.transcript().size();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.network ? link->send_network_config(c.text) : link->send_monitor_config(c.text),
                  serialResponse::fail);
    }
    EXPECT_EQ(written_since(mark), "");
    EXPECT_EQ(link->send_network_config("true,10.0.0.5\n,,,,,,"), serialResponse::ok);  // a LF goes as it is
}

TEST_F(LinkTest, RepliesComeBackByteForByte) {
    auto contents = module.contents();
    contents.firmware =
        "\xC3\xA9"
        "1.2\xFF";  // a character and a byte that is none
    contents.monitoring = "true,1234,801,802,1,10.0.0.7,,,,3000,,24,0,station,p\xE4ss9,";
    module.set_contents(contents);
    auto link = open_link();
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::ok, contents.firmware + "\n"));
    EXPECT_EQ(link->get_monitor_config(), SerialReply(serialResponse::ok, contents.monitoring + "\n"));
}

// Anything but a settings string of its fields would parse into the records'
// fallbacks, which a later save would write over the module's settings.
TEST_F(LinkTest, SettingsReadAnsweredWithoutASettingsStringFails) {
    const VirtualModule::Contents good = module.contents();
    const struct {
        const char* name;
        bool network;
        std::string held;
    } cases[] = {
        {"network ERR", true, "ERR"},
        {"network empty line", true, ""},
        {"network a field short", true, "true,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.254,8.8.8.8,"},
        {"monitoring ERR", false, "ERR"},
        {"monitoring empty line", false, ""},
        {"monitoring a field too many", false, "false,0000,801,802,1,0.0.0.0,0.0.0.0,a,b,,3000,3001,24,0,,Zq7pw,"},
    };
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto contents = good;
        (c.network ? contents.network : contents.monitoring) = c.held;
        module.set_contents(contents);
        ::testing::internal::CaptureStdout();
        const SerialReply reply = c.network ? link->get_network_config() : link->get_monitor_config();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply, SerialReply(serialResponse::fail, ""));
        EXPECT_EQ(out.find("Zq7pw"), std::string::npos) << out;
        module.set_contents(good);
        EXPECT_EQ(link->get_network_config(), SerialReply(serialResponse::ok, good.network + "\n"));
    }
}

// A CR at the end of one read and its LF after more than a read time-out: the
// reply ends at the CR as at any line end, and the late LF is no reply to the
// next request.
TEST_F(LinkTest, LateLfOfASplitLineEndIsNoReplyOfItsOwn) {
    // The reply ends one read time-out after its CR; the LF comes half a read
    // time-out after that, while the next request waits for its reply. Each
    // moment is half a read time-out from the next, room for a loaded
    // machine. A reply deadline well past the late LF: the next request's
    // reply comes only once the module's pause is over.
    LinkTimings timings = short_link_timings;
    timings.read_timeout = std::chrono::milliseconds(1000);
    timings.reply_deadline = std::chrono::seconds(5);
    auto link = open_link(timings);
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    const auto contents = module.contents();
    auto faults = module.faults();
    faults.split_line_end = true;
    faults.split_pause = timings.read_timeout * 3 / 2;
    module.set_faults(faults);
    const auto start = Clock::now();
    EXPECT_EQ(link->get_firmware(), SerialReply(serialResponse::ok, contents.firmware + "\n"));
    // The reply ends at the silence after its CR, not when the late LF comes.
    const double took = seconds_since(start);
    EXPECT_GE(took, 0.7 * seconds_of(timings.read_timeout));
    EXPECT_LT(took, seconds_of(faults.split_pause));
    // The LF follows while the next request is already on its way.
    faults.split_line_end = false;
    module.set_faults(faults);
    EXPECT_EQ(link->get_network_config(), SerialReply(serialResponse::ok, contents.network + "\n"));
    EXPECT_EQ(link->get_mac(), SerialReply(serialResponse::ok, contents.mac + "\n"));
}

// A stale token and the start of the reply in one read: the reply is the data
// line once its own line end has come, not the fragment.
TEST_F(LinkTest, StaleTokenReadWithTheStartOfTheReplyIsSkipped) {
    auto link = open_link();
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    const auto contents = module.contents();
    auto faults = module.faults();
    faults.glued_stale_poll = 12;  // "POLL\r\ntrue,192.168"
    faults.split_pause = 60ms;
    module.set_faults(faults);
    EXPECT_EQ(link->get_network_config(), SerialReply(serialResponse::ok, contents.network + "\n"));
    EXPECT_EQ(link->get_monitor_config(), SerialReply(serialResponse::ok, contents.monitoring + "\n"));
    EXPECT_EQ(link->send_network_config(contents.network), serialResponse::ok);
}

TEST_F(LinkTest, SilenceDoesNotPrintTheUnfinishedReply) {
    auto contents = module.contents();
    contents.monitoring = "true,1234,801,802,1,10.0.0.7,,,,3000,,24,0,station,Zq7SecretPw,";
    module.set_contents(contents);
    auto link = open_link(short_link_timings);
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    set_faults([](VirtualModule::Faults& f) { f.drop_line_end = true; });

    ::testing::internal::CaptureStdout();
    const SerialReply reply = link->get_monitor_config();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, SerialReply(serialResponse::fail, ""));
    EXPECT_EQ(out.find("Zq7SecretPw"), std::string::npos) << out;
    EXPECT_NE(out.find("no reply; " + std::to_string(contents.monitoring.size()) + " bytes unfinished"),
              std::string::npos)
        << out;
}

TEST_F(LinkTest, ChatterWithoutAnAcceptedReplyTimesOut) {
    const LinkTimings& timings = short_link_timings;
    auto link = open_link(timings);
    ASSERT_EQ(link->get_serial().first, serialResponse::ok);
    // The module keeps sending lines the write skips, more often than the
    // read time-out, so no read is ever empty and only the deadline ends the
    // exchange.
    set_faults([](VirtualModule::Faults& f) {
        f.refuse_settings = true;
        f.babble_interval = 100ms;
    });
    ::testing::internal::CaptureStdout();
    const auto start = Clock::now();
    EXPECT_EQ(link->send_network_config("true,,,,,,,"), serialResponse::timeout);
    const double took = seconds_since(start);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The deadline is checked after every read, and no read here waits longer
    // than the chatter's interval.
    EXPECT_GE(took, seconds_of(timings.reply_deadline));
    EXPECT_LT(took, seconds_of(timings.reply_deadline + timings.read_timeout));
    EXPECT_NE(out.find("timeout\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace ovrel::test
