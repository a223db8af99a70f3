// The Windows serial layer, the module link and the boot loader run on a real
// COM port: under wine, COMn is the pseudo-terminal of the Linux virtual
// module (mapped through the prefix's dosdevices), so every byte passes
// through wine's serial driver and every speed change reaches the line the
// virtual loader checks. Outcomes are read back from the module itself (what
// it stored, what it received, the loader's verdict on the image).
//
// Environment (set by scripts/test-windows):
//   OVREL_TEST_COM_PORT     the mapped port, e.g. COM1
//   OVREL_TEST_MODULE_LOG   the virtual module's log (traffic and verdicts)
//   OVREL_TEST_IMAGE        the image file the virtual loader expects
//   OVREL_TEST_FIRMWARE, OVREL_TEST_MAC, OVREL_TEST_SERIAL,
//   OVREL_TEST_NETWORK, OVREL_TEST_MONITORING   what the module was started with
#include "common/unit.h"
#include "loader/serial_update.h"
#include "module_link/cfg.h"
#include "module_link/ovrel_serial.h"
#include "platform/serial_port.h"
#include "tests/support/close_recorder.h"
#include "tests/support/files.h"
#include "tests/windows/module_log.h"
#include "tests/windows/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ovrel::wintest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::CloseRecorder;

class ComPort : public ::testing::Test {
protected:
    std::unique_ptr<ovrel_serial> open_link() {
        auto link = std::make_unique<ovrel_serial>(port, closes.callback());
        EXPECT_TRUE(link->init) << "the link did not open " << port;
        return link;
    }

    static SerialReply line(const std::string& text) { return {serialResponse::ok, text + "\n"}; }

    const std::string port = required_env("OVREL_TEST_COM_PORT");
    ModuleLog module{required_env("OVREL_TEST_MODULE_LOG")};
    CloseRecorder closes;
};

TEST_F(ComPort, LinkReadsTheModuleAndClosesWithTheDisconnectCommand) {
    const auto mark = module.mark();
    auto link = open_link();
    ASSERT_TRUE(link->init);
    EXPECT_EQ(link->get_firmware(), line(required_env("OVREL_TEST_FIRMWARE")));
    EXPECT_EQ(link->get_mac(), line(required_env("OVREL_TEST_MAC")));
    const SerialReply serial = link->get_serial();
    EXPECT_EQ(serial, line(required_env("OVREL_TEST_SERIAL")));
    EXPECT_EQ(link->get_network_config(), line(required_env("OVREL_TEST_NETWORK")));
    EXPECT_EQ(link->get_monitor_config(), line(required_env("OVREL_TEST_MONITORING")));

    // The identity as the program keeps it (the reply's line end stripped).
    Unit unit;
    unit.setSerial(serial.second);
    EXPECT_EQ(unit.serial_no, required_env("OVREL_TEST_SERIAL"));

    link->close_port();
    EXPECT_FALSE(link->is_open());
    EXPECT_EQ(closes.results(), std::vector<serialResponse>{serialResponse::ok});
    EXPECT_TRUE(
        contains_in_order(module.host_bytes_since(mark), {"-a\r", "-r \r", "-j \r", "-i \r", "-h \r", "-g \r", "-p\r"}))
        << module.text_since(mark);
}

TEST_F(ComPort, SettingsWrittenThroughTheRecordsAreWhatTheModuleHoldsAfterAReconnect) {
    network_settings network;
    monitor_settings monitoring;
    {
        auto link = open_link();
        ASSERT_TRUE(link->init);
        const auto net = link->get_network_config();
        const auto mon = link->get_monitor_config();
        ASSERT_EQ(net.first, serialResponse::ok);
        ASSERT_EQ(mon.first, serialResponse::ok);
        network.set_net_serial(net.second);
        monitoring.set_mon_serial(mon.second);
        link->close_port();
    }
    network.dhcp_enabled = false;
    network.static_ip_address = "10.20.30.40";
    network.primary_dns = "10.20.30.1";
    monitoring.monitoring_enabled = true;
    monitoring.account_code = "4321";
    const std::string net_text = network.get_string();
    const std::string mon_text = monitoring.get_string();

    const auto mark = module.mark();
    {
        auto link = open_link();
        ASSERT_TRUE(link->init);
        EXPECT_EQ(link->send_network_config(net_text), serialResponse::ok);
        EXPECT_EQ(link->send_monitor_config(mon_text), serialResponse::ok);
        link->close_port();
    }
    EXPECT_TRUE(contains_in_order(module.host_bytes_since(mark), {"-d " + net_text + "\r", "-e " + mon_text + "\r"}))
        << module.text_since(mark);

    auto link = open_link();
    ASSERT_TRUE(link->init);
    EXPECT_EQ(link->get_network_config(), line(net_text));
    EXPECT_EQ(link->get_monitor_config(), line(mon_text));
    link->close_port();
}

TEST_F(ComPort, IdleLinkIsPolledAfterTenSecondsAndStillAnswersInStep) {
    auto link = open_link();
    ASSERT_TRUE(link->init);
    const auto opened = Clock::now();
    const auto mark = module.mark();
    ASSERT_TRUE(eventually([&] { return module.host_bytes_since(mark).find("-q\r") != std::string::npos; }, 14s))
        << "no keep-alive poll reached the module";
    const double seconds = std::chrono::duration<double>(Clock::now() - opened).count();
    EXPECT_GT(seconds, 9.0);
    EXPECT_LT(seconds, 12.5);
    // The poll's reply was taken by the poll: the next request gets its own.
    EXPECT_EQ(link->get_firmware(), line(required_env("OVREL_TEST_FIRMWARE")));
    link->close_port();
    EXPECT_EQ(closes.results(), std::vector<serialResponse>{serialResponse::ok});
}

TEST_F(ComPort, MissingPortAndSilentLineAreClearOutcomes) {
    // A COM port no device stands behind.
    const auto missing = platform::SerialPort::open("COM42", 115200, 2000ms);
    EXPECT_EQ(missing.port, nullptr);
    EXPECT_EQ(missing.error, platform::OpenError::not_found) << missing.message;
    EXPECT_FALSE(missing.message.empty());
    ovrel_serial link("COM42", closes.callback());
    EXPECT_FALSE(link.init);
    EXPECT_EQ(link.get_firmware().first, serialResponse::fail);
    link.close_port();
    EXPECT_TRUE(closes.results().empty());

    // The module says nothing unasked: a read waits out its 2-second time-out.
    auto opened = platform::SerialPort::open(port, 115200, 2000ms);
    ASSERT_NE(opened.port, nullptr) << opened.message;
    platform::Bytes bytes;
    const auto start = Clock::now();
    EXPECT_EQ(opened.port->read_waiting_or_one(bytes), platform::ReadStatus::nothing);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(bytes.empty());
    EXPECT_GT(waited, 1.8);
    EXPECT_LT(waited, 3.0);
    opened.port->close();
    EXPECT_FALSE(opened.port->write(std::string("-q\r")));
}

// Last: after it the module sits in its boot loader.
TEST_F(ComPort, BootCommandThenLoaderCarriesTheImageTheLoaderChecks) {
    const std::string image = required_env("OVREL_TEST_IMAGE");
    const auto mark = module.mark();
    {
        auto link = open_link();
        ASSERT_TRUE(link->init);
        EXPECT_EQ(link->send_boot(), serialResponse::ok);
        link->close_port();
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, serialResponse>> outcomes;
    std::vector<int> percents;
    serial_updater updater(
        port, image, test::read_bytes(image), false,
        [&](const std::string& file, serialResponse status) {
            std::lock_guard lock(mutex);
            outcomes.emplace_back(file, status);
        },
        [&](int percent) {
            std::lock_guard lock(mutex);
            percents.push_back(percent);
        });
    ASSERT_TRUE(updater.init);
    updater.update();
    updater.wait();

    std::lock_guard lock(mutex);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::make_pair(image, serialResponse::ok));
    // One progress report before each 256-byte frame of the firmware (the
    // image less its first 32 KiB), rising from 0; 100 once it has ended.
    const auto firmware = std::filesystem::file_size(image) - 32768;
    EXPECT_EQ(percents.size(), (firmware + 255) / 256);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(updater.get_percent(), 100);
    // The loader's own verdict: every frame at the speed it expected, every
    // check right, and the rebuilt image equal to the file byte for byte.
    EXPECT_TRUE(
        eventually([&] { return module.text_since(mark).find("loader: transfer ") != std::string::npos; }, 10s));
    const std::string log = module.text_since(mark);
    EXPECT_NE(log.find("loader: transfer ok"), std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(log.find("loader: transfer failed"), std::string::npos);
}

}  // namespace
}  // namespace ovrel::wintest
