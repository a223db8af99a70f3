// The reply wait on a real port over a pseudo-terminal: what counts as the
// reply when bytes come early, late, split, with CR LF, or not at all.
#include "loader/replies.h"
#include "tests/support/pty_port.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using ovrel::serialResponse;
using ovrel::loader::DleAckParser;
using ovrel::loader::EscReplyParser;
using ovrel::loader::wait_for_reply;
using ovrel::platform::Bytes;
using ovrel::platform::SerialPort;
using ovrel::tools::PtyDevice;

namespace {
class ReplyWait : public ::testing::Test {
protected:
    // A short read time-out keeps the silent cases quick; the rules are the
    // same as with the loader's 2 seconds.
    void SetUp() override {
        port = ovrel::test::open_pty_port(device, 115200, 300ms);
        ASSERT_TRUE(port);
    }

    // Writes and waits until the bytes are readable on the host side, so that
    // they arrive as one chunk.
    void send_now(const Bytes& bytes) {
        device.write(bytes);
        std::this_thread::sleep_for(30ms);
    }

    PtyDevice device;
    std::unique_ptr<SerialPort> port;
};
}  // namespace

TEST_F(ReplyWait, CrLfInAReplyIsTwoBytesOfData) {
    const struct {
        const char* name;
        Bytes reply;
    } cases[] = {
        {"0D 0A inside", {0x1B, 0xA6, 0x04, 0x0D, 0x0A, 0x99}},
        {"0D 0A as the check bytes", {0x1B, 0xA6, 0x04, 0x4A, 0x0D, 0x0A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EscReplyParser parser;
        send_now(c.reply);
        EXPECT_EQ(wait_for_reply(*port, parser, 0.2).result, serialResponse::ok);
    }
    // One byte short of the length is not a reply.
    EscReplyParser short_parser;
    send_now({0x1B, 0xA6, 0x04, 0x0D, 0x0A});
    EXPECT_EQ(wait_for_reply(*port, short_parser, 0.2).result, serialResponse::timeout);
}

TEST_F(ReplyWait, BytesBehindTheReplyInTheSameChunkAreLost) {
    send_now({0x10, 0x06, 0x00, 0x10, 0x06, 0x01});
    DleAckParser first;
    EXPECT_EQ(wait_for_reply(*port, first, 0.2).result, serialResponse::ok);
    DleAckParser second;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_reply(*port, second, 0.2).result, serialResponse::timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "ended by a read time-out";
}

TEST_F(ReplyWait, StrayBytesAlreadyWaitingAreTakenAsTheReplyStart) {
    send_now({0x55});
    device.write(Bytes{0x10, 0x06, 0x00});
    DleAckParser parser;
    EXPECT_EQ(wait_for_reply(*port, parser, 0.5).result, serialResponse::fail);
}

TEST_F(ReplyWait, ReplySplitOverSeveralReadsIsCollected) {
    std::thread loader([&] {
        for (const std::uint8_t byte : {0x1B, 0xA6, 0x04, 0x4A, 0x63, 0x03}) {
            std::this_thread::sleep_for(15ms);
            device.write(Bytes{byte});
        }
    });
    EscReplyParser parser;
    EXPECT_EQ(wait_for_reply(*port, parser, 1.0).result, serialResponse::ok);
    loader.join();
}

TEST_F(ReplyWait, PulledCableEndsTheWaitAtOnce) {
    device.close();
    DleAckParser parser;
    const auto start = std::chrono::steady_clock::now();
    const auto waited = wait_for_reply(*port, parser, 1.0);
    EXPECT_EQ(waited.result, serialResponse::fail);
    EXPECT_TRUE(waited.port_failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
}

TEST_F(ReplyWait, AHandshakeTryGetsOneMoreReadAfterItsDeadline) {
    // A longer read time-out than the deadline, as on the loader's port, so
    // that the read under way when the deadline passes is still waiting.
    port->close();
    port = ovrel::test::open_pty_port(device, 115200, 1500ms);
    ASSERT_TRUE(port);

    // The reply comes after the deadline: the read under way takes its first
    // byte, and the extra read after the deadline the rest.
    std::thread loader([&] {
        std::this_thread::sleep_for(150ms);
        device.write(Bytes{0x1B, 0xA6, 0x10, 0x49, 0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x71, 0x01, 0xAA, 0xBB});
    });
    ovrel::loader::LoaderInfo info;
    ovrel::loader::ConnectReplyParser parser(info);
    EXPECT_EQ(wait_for_reply(*port, parser, 0.1).result, serialResponse::ok);
    loader.join();
    EXPECT_EQ(info.boot_version, 182);
    EXPECT_EQ(info.boot_build, 369);
}

TEST_F(ReplyWait, ASilentHandshakeTryTakesTwoReadTimeouts) {
    // One read time-out before the deadline and one after it.
    ovrel::loader::LoaderInfo info;
    ovrel::loader::ConnectReplyParser silent(info);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_reply(*port, silent, 0.1).result, serialResponse::timeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 550ms);
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(info.boot_speed, 57600) << "a timed-out try falls back to 57600";
}
