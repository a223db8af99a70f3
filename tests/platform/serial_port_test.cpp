// The real serial port code against a pseudo-terminal.
#include "platform/serial_port.h"
#include "tests/support/pty_port.h"
#include "tests/support/temp_dir.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;
using ovrel::platform::Bytes;
using ovrel::platform::OpenError;
using ovrel::platform::ReadStatus;
using ovrel::platform::SerialPort;
using ovrel::test::open_pty_port;
using ovrel::tools::PtyDevice;

TEST(SerialPort, WritesReachTheDeviceAndRepliesComeBack) {
    PtyDevice device;
    auto port = open_pty_port(device);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->write(std::string("-r \r")));
    Bytes got;
    ASSERT_TRUE(device.read_exact(got, 4, 2000ms));
    EXPECT_EQ(got, (Bytes{0x2D, 0x72, 0x20, 0x0D}));

    device.write(std::string("1.2.3\r\n"));
    std::this_thread::sleep_for(50ms);
    Bytes reply;
    EXPECT_EQ(port->read_waiting_or_one(reply), ReadStatus::data);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "1.2.3\r\n");  // all that was waiting
}

TEST(SerialPort, BytesReceivedBeforeTheOpenAreDiscarded) {
    PtyDevice device;
    device.write(std::string("QV boot 2.4\r\n"));  // start-up text while nobody listens
    std::this_thread::sleep_for(50ms);
    auto port = open_pty_port(device, 115200, 300ms);
    ASSERT_TRUE(port);
    Bytes got;
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::nothing) << std::string(got.begin(), got.end());
    device.write(std::string("OK\r\n"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::data);
    EXPECT_EQ(std::string(got.begin(), got.end()), "OK\r\n");
}

TEST(SerialPort, ReadOfNothingWaitsTheReadTimeoutThenReportsNothing) {
    PtyDevice device;
    auto port = open_pty_port(device, 115200, 300ms);
    ASSERT_TRUE(port);
    Bytes got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::nothing);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 280ms);
    EXPECT_LT(waited, 1000ms);
    EXPECT_TRUE(got.empty());
}

TEST(SerialPort, BlockingReadTakesExactlyOneByteWhenNoneWasWaiting) {
    PtyDevice device;
    auto port = open_pty_port(device);
    ASSERT_TRUE(port);
    std::thread writer([&] {
        std::this_thread::sleep_for(100ms);
        device.write(std::string("OK\r\n"));
    });
    Bytes got;
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::data);
    writer.join();
    EXPECT_EQ(got, (Bytes{'O'}));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::data);
    EXPECT_EQ(std::string(got.begin(), got.end()), "OK\r\n");
}

TEST(SerialPort, SpeedChangesReachThePseudoTerminal) {
    PtyDevice device;
    auto port = open_pty_port(device, 9600);
    ASSERT_TRUE(port);
    EXPECT_EQ(device.host_baudrate(), 9600);
    EXPECT_TRUE(port->set_baudrate(57600));
    EXPECT_EQ(device.host_baudrate(), 57600);
    EXPECT_EQ(port->baudrate(), 57600);
    EXPECT_FALSE(port->set_baudrate(12345));  // not a speed a port offers
    EXPECT_EQ(device.host_baudrate(), 57600);
}

TEST(SerialPort, CloseTwiceDoesNothingAndAClosedPortFailsEveryOperation) {
    PtyDevice device;
    auto port = open_pty_port(device);
    ASSERT_TRUE(port);
    port->close();
    port->close();
    EXPECT_FALSE(port->is_open());
    EXPECT_FALSE(port->write(std::string("-p\r")));
    Bytes got;
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::port_error);
    EXPECT_FALSE(port->set_baudrate(9600));
}

TEST(SerialPort, SecondOpenOfAnOpenPortReportsInUse) {
    PtyDevice device;
    auto first = open_pty_port(device);
    ASSERT_TRUE(first);
    auto second = SerialPort::open(device.slave_path(), 115200, 2000ms);
    EXPECT_FALSE(second.port);
    EXPECT_EQ(second.error, OpenError::in_use);
    EXPECT_NE(second.message.find("in use"), std::string::npos);
    first->close();
    auto third = SerialPort::open(device.slave_path(), 115200, 2000ms);
    EXPECT_TRUE(third.port) << "closing must release the port";
}

TEST(SerialPort, MissingPortAndEmptyNameReportNotFound) {
    for (const std::string name : {"", "/dev/ttyUSB_does_not_exist"}) {
        auto result = SerialPort::open(name, 115200, 2000ms);
        EXPECT_FALSE(result.port) << name;
        EXPECT_EQ(result.error, OpenError::not_found) << name;
    }
}

TEST(SerialPort, OpenFailuresSayWhyAndWhatHelps) {
    const struct {
        OpenError error;
        std::string name;
        std::string text;
    } cases[] = {
        {OpenError::not_found, "/dev/ttyUSB7", "Port /dev/ttyUSB7 is not present; check the programming cable."},
        {OpenError::in_use, "/dev/ttyUSB7", "Port /dev/ttyUSB7 is in use by another program; close it and try again."},
        {OpenError::in_use, "", "No port chosen."},
        {OpenError::other, "/dev/ttyUSB7", "Port /dev/ttyUSB7 could not be opened."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ovrel::platform::open_failure_text(c.error, c.name), c.text) << c.name;
    }
}

// The rights text is read from the device: a file stands in for it, with the
// owner, group and mode of each case. Giving a file away takes root; the
// cases that need it are skipped otherwise.
TEST(SerialPort, NoPermissionNamesTheGroupToJoinOrSaysJoiningWouldNotHelp) {
    ovrel::test::TempDir folder("ovrel-rights");
    const std::string device = (folder.path() / "ttyUSB0").string();
    { std::ofstream(device).put('x'); }
    const uid_t other_user = geteuid() == 65534 ? 65533 : 65534;
    const gid_t other_group = getegid() == 65534 ? 65533 : 65534;
    group entry{};
    group* named = nullptr;
    char names[4096];
    const std::string other_group_name =
        getgrgid_r(other_group, &entry, names, sizeof names, &named) == 0 && named ? named->gr_name : "";
    const std::string no_access =
        "No permission to open " + device + "; its rights give this user no access (see ls -l " + device + ").";
    const std::string join = "No permission to open " + device + "; add your user to the group '" + other_group_name +
                             "' (sudo usermod -aG " + other_group_name + " $USER), then log out and in again.";
    const struct {
        const char* what;
        bool others_file;   // owned by another user
        bool others_group;  // of a group this user is not in
        mode_t mode;
        const std::string& text;
    } cases[] = {
        {"a group that may, which the user is not in", true, true, 0660, join},
        {"a group that may not", true, true, 0600, no_access},
        {"a group the user is in already", true, false, 0660, no_access},
        {"the user's own file: only the owner's rights count", false, true, 0060, no_access},
        {"the user's own file without rights", false, false, 0000, no_access},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.others_file || c.others_group) && (geteuid() != 0 || other_group_name.empty())) {
            std::cout << "[ SKIPPED  ] " << c.what << ": only root may give a file to another user or group\n";
            continue;
        }
        ASSERT_EQ(
            chown(device.c_str(), c.others_file ? other_user : geteuid(), c.others_group ? other_group : getegid()), 0);
        ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
        EXPECT_EQ(ovrel::platform::open_failure_text(OpenError::no_permission, device), c.text);
    }
    const std::string gone = (folder.path() / "ttyUSB9").string();
    EXPECT_EQ(ovrel::platform::open_failure_text(OpenError::no_permission, gone),
              "No permission to open " + gone + "; add your user to the group that owns the port (often 'dialout').");
}

TEST(SerialPort, PulledCableFailsReadsAtOnceInsteadOfWaiting) {
    PtyDevice device;
    auto port = open_pty_port(device);
    ASSERT_TRUE(port);
    device.close();
    Bytes got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::port_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(port->write(std::string("-q\r")));
}

TEST(SerialPort, ClosedPortCanBeOpenedAgainWhileTheFarEndStaysOpen) {
    // The module link closes the port and the loader reopens it at once; the
    // device end stays open all the while, as the pseudo-terminal's does.
    PtyDevice device;
    for (int round = 0; round < 3; ++round) {
        auto port = open_pty_port(device);
        ASSERT_TRUE(port) << "round " << round;
        port->close();
    }
    // Root may open an exclusive terminal all the same, so ask the terminal.
    const int fd = ::open(device.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    EXPECT_EQ(exclusive, 0) << "the exclusive flag outlived the closed port";
}

TEST(SerialPort, WriteTimeLimitIsTwoSecondsPlusTheWireTime) {
    struct Case {
        std::size_t bytes;
        int baud;
        long long expected_ms;
    };
    const Case cases[] = {
        {0, 115200, 2000},           {4, 115200, 2001},  // 40 bit times: 0.35 ms, rounded up
        {262, 115200, 2023},                             // a loader frame: 22.7 ms
        {262, 57600, 2046},          {1, 9600, 2002},    // 1.04 ms, rounded up
        {65536, 9600, 2000 + 68267}, {10, 0, 2000},      // no speed known: the fixed part only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ovrel::platform::write_time_limit(c.bytes, c.baud).count(), c.expected_ms)
            << c.bytes << " bytes at " << c.baud;
    }
}

// An adapter that stops taking bytes (the far end fills its buffers and reads
// no more): the write that finds no room fails once its time limit has
// passed, and from then on the port behaves as if the cable were pulled.
TEST(SerialPort, WriteToAnAdapterThatTakesNoMoreFailsWithinItsLimit) {
    PtyDevice device;
    auto port = open_pty_port(device);
    ASSERT_TRUE(port);
    ASSERT_GT(device.stop_taking_bytes(), 0u);

    const std::string command = "-d true,10.0.0.9,255.255.255.0,,,,,\r";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->write(command));
    const auto took = std::chrono::steady_clock::now() - start;
    const auto limit = ovrel::platform::write_time_limit(command.size(), 115200);
    EXPECT_GE(took, limit - 50ms);
    EXPECT_LT(took, limit + 500ms);

    const auto after = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->write(std::string("-p\r")));
    Bytes got;
    EXPECT_EQ(port->read_waiting_or_one(got), ReadStatus::port_error);
    port->close();
    EXPECT_LT(std::chrono::steady_clock::now() - after, 200ms);  // neither waits, nor does closing
    EXPECT_FALSE(port->is_open());
}

// Closing lets the queued output go while it moves, and discards it once it
// stops: a far end that reads nothing must not hold the close (a USB
// driver's drain would wait half a minute), and one that reads must still
// get every byte of a write that succeeded.
TEST(SerialPort, ClosingWithOutputTheFarEndDoesNotReadIsBounded) {
    PtyDevice device;
    auto port = open_pty_port(device);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->write(std::string(4096, 'x')));  // fits: the write succeeds, the bytes wait
    const auto start = std::chrono::steady_clock::now();
    port->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// On a pseudo-terminal written bytes wait in the far end's buffer, where
// the driver's queue does not count them: a discard at the close would drop
// them (as it dropped a transfer's end marker).
TEST(SerialPort, ClosingRightAfterAWriteDeliversItsBytes) {
    for (int round = 0; round < 20; ++round) {
        PtyDevice device;
        auto port = open_pty_port(device);
        ASSERT_TRUE(port);
        const std::string sent = "-p\r" + std::string(1024, static_cast<char>('a' + round));
        ASSERT_TRUE(port->write(sent));
        port->close();
        Bytes got;
        ASSERT_TRUE(device.read_exact(got, sent.size(), 2000ms)) << "round " << round << ": " << got.size();
        EXPECT_EQ(std::string(got.begin(), got.end()), sent) << "round " << round;
    }
}

// Opening asks the driver for low latency; a pseudo-terminal does not support
// that, and must be used exactly as before, without a word about it.
TEST(SerialPort, APortWithoutLowLatencySupportOpensAndClosesSilently) {
    PtyDevice device;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto port = SerialPort::open(device.slave_path(), 115200, 500ms);
    const bool opened = port.port != nullptr;
    if (opened) {
        port.port->close();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << port.message;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    auto again = open_pty_port(device);  // nothing left behind that blocks the next open
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->write(std::string("-r \r")));
    Bytes got;
    EXPECT_TRUE(device.read_exact(got, 4, 2000ms));
}
