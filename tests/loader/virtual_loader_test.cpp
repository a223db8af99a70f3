// The virtual loader is the judge of every transfer test, so it must notice a
// host that gets things wrong. A hand-driven host sends a transfer with one
// fault at a time; a right transfer made the same way passes.
#include "loader/frames.h"
#include "loader/replies.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual_loader/virtual_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using namespace ovrel::loader;
using ovrel::platform::SerialPort;
using ovrel::tools::PtyDevice;
using ovrel::tools::VirtualLoader;
using ovrel::tools::VirtualLoaderConfig;
using ovrel::tools::VirtualLoaderReport;

// The nine ASCII digits are the customary check input for CRCs, and both expected values are the
// published ones for X-25 and XMODEM. This ties the loader's checksums to an outside reference
// instead of to the host code it judges.
TEST(VirtualLoaderReferences, MatchTheCatalogueCheckValues) {
    const std::uint8_t input[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(VirtualLoader::x25(input, 9), 0x906E);
    EXPECT_EQ(VirtualLoader::xmodem(input, 9), 0x31C3);
}

namespace {

// The defaults describe a right transfer, so a case names just what it changes. The cases use
// designated initializers, which must follow the order of these fields.
struct Tamper {
    const char* name;
    int frame_speed = 115200;
    std::string before_handshake{};  // written before the connect frame
    // Runs before the checksum, scrambling and framing, so all three follow the change.
    std::function<void(std::vector<Bytes>& payloads)> edit_payloads = [](auto&) {};
    // Runs on the finished wire bytes, check bytes included; nothing is recomputed afterwards.
    std::function<void(std::vector<Bytes>& frames)> edit_frames = [](auto&) {};
    // Each case must set this one: calling an empty std::function throws.
    std::function<void(const VirtualLoaderReport&)> expect;
};

class HandDrivenHost : public ::testing::Test {
protected:
    void SetUp() override {
        // 32768 bytes that `host` skips, then the 300 it sends as firmware. The factor 31 is odd,
        // so any 256 bytes in a row hold each value once.
        std::string bytes(32768 + 300, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Bytes that scramble to DLE appear in the body, so escaping is exercised.
            bytes[i] = static_cast<char>((i * 31 + 5) & 0xFF);
        }
        ovrel::test::write_file(image_, bytes);
    }

    // A failed ASSERT leaves only this helper, not the `host` that called it.
    void expect_ack(SerialPort& port) {
        DleAckParser ack;
        ASSERT_EQ(wait_for_reply(port, ack, 1.0).result, ovrel::serialResponse::ok);
    }

    // Handshake, EOT and update start as a 1.82 host does them, then the
    // image frames (built from `payloads` unless `edit_frames` changes them),
    // the checksum record and the end marker.
    VirtualLoaderReport drive(const Tamper& tamper) {
        PtyDevice device;
        VirtualLoaderConfig config;
        config.image_path = image_;
        // 0xB6 is 182, the 1.82 of the comment above.
        config.version_byte = 0xB6;
        VirtualLoader loader(config);
        VirtualLoaderReport report;
        // The thread works on `device`, `loader` and `report` by reference, so it must be joined
        // before any of them goes out of scope.
        std::thread serving([&] { report = loader.serve(device); });

        auto port = SerialPort::open(device.slave_path(), 9600, 1000ms).port;
        // An ASSERT would not compile in a function that returns a value, and an early exit would
        // skip the join below.
        EXPECT_TRUE(port);
        if (port) {
            host(*port, tamper);
        }
        loader.request_stop();
        // `report` is assigned when `serve` returns, so it may be read only after the join.
        serving.join();
        return report;
    }

    void host(SerialPort& port, const Tamper& tamper) {
        LoaderInfo info;
        ConnectReplyParser connect(info);
        if (!tamper.before_handshake.empty()) {
            ASSERT_TRUE(port.write(tamper.before_handshake));
        }
        ASSERT_TRUE(port.write(iap180Connect()));
        ASSERT_EQ(wait_for_reply(port, connect, 1.0).result, ovrel::serialResponse::ok);
        EscReplyParser eot;
        ASSERT_TRUE(port.write(iapEOT));
        ASSERT_EQ(wait_for_reply(port, eot, 1.0).result, ovrel::serialResponse::ok);
        ASSERT_TRUE(port.set_baudrate(115200));
        ASSERT_TRUE(port.write(iapUpdate));
        expect_ack(port);
        // The handshake, EOT and update have gone at their right speeds by now, so a tampered
        // speed touches the frames alone. Hence the 57600 case expects three violations: two
        // blocks and the checksum record.
        ASSERT_TRUE(port.set_baudrate(tamper.frame_speed));

        std::ifstream in(image_, std::ios::binary);
        in.seekg(32768);
        Bytes firmware(300);
        in.read(reinterpret_cast<char*>(firmware.data()), 300);
        BaseWord base{};
        // The 300 bytes make one block of 256 and one of 44.
        std::vector<Bytes> payloads{block_payload(std::span(firmware).first(256), 0, 2, base),
                                    block_payload(std::span(firmware).subspan(256), 1, 2, base)};
        tamper.edit_payloads(payloads);
        // The sum starts at 0 and is carried through the payloads in sending order, after any
        // edit.
        std::uint16_t crc = 0;
        for (const auto& p : payloads) {
            crc = image_crc(crc, p);
        }
        // Added after the loop, so the record is not part of its own sum. It becomes frame 2,
        // behind blocks 0 and 1.
        payloads.push_back(checksum_record(crc, base));
        std::vector<Bytes> frames;
        frames.reserve(payloads.size());
        for (auto p : payloads) {
            frames.push_back(dle_frame(Crypt2(p)));
        }
        tamper.edit_frames(frames);
        for (const auto& frame : frames) {
            ASSERT_TRUE(port.write(frame));
            // Frames go one at a time, each after the last one's acknowledgement. Faulty frames
            // must be acknowledged too, or their case fails here: the loader notes a fault and
            // carries on.
            expect_ack(port);
        }
        ASSERT_TRUE(port.write(iapEndMarker));
    }

    // Must stay above `image_`, whose initializer uses it; members are initialized in the order
    // they are declared.
    ovrel::test::TempDir dir_{"vl-test"};
    std::string image_ = (dir_.path() / "image.qv").string();
};

}  // namespace

TEST_F(HandDrivenHost, EachFaultOfTheHostIsCaught) {
    const Tamper cases[] = {
        {.name = "a right transfer",
         .expect = [](const VirtualLoaderReport& r) { EXPECT_TRUE(r.transfer_ok()) << r.summary(); }},
        {.name = "the module link's disconnect and poll left over before the handshake",
         .before_handshake = "-p\r-q\r",
         .expect = [](const VirtualLoaderReport& r) { EXPECT_TRUE(r.transfer_ok()) << r.summary(); }},
        {.name = "a payload byte changed, checksum made to match",
         .edit_payloads = [](auto& p) { p[1][10] ^= 0x01; },
         .expect =
             [](const VirtualLoaderReport& r) {
                 // The host summed the changed payload, so the transfer is sound in itself. Only
                 // comparing with the image shows that both the block and the checksum record are
                 // wrong.
                 EXPECT_TRUE(r.clean()) << r.summary();
                 EXPECT_FALSE(r.frames_match());
                 EXPECT_FALSE(r.record_matches());
                 EXPECT_FALSE(r.transfer_ok());
             }},
        {.name = "the base word sent instead of FF",
         .edit_payloads = [](auto& p) { p[0][4] = 0x00; },
         .expect = [](const VirtualLoaderReport& r) { EXPECT_FALSE(r.frames_match()) << r.summary(); }},
        {.name = "the file's last two bytes sent too",
         .edit_payloads =
             [](auto& p) {
                 // Block 1 grows by two bytes that the image does not give it, and the checksum
                 // covers them as well.
                 p[1].insert(p[1].end(), {0x01, 0x02});
             },
         .expect = [](const VirtualLoaderReport& r) { EXPECT_FALSE(r.frames_match()) << r.summary(); }},
        {.name = "a wrong check byte",
         .edit_frames = [](auto& f) { f[0].back() ^= 0x40; },
         .expect = [](const VirtualLoaderReport& r) { EXPECT_EQ(r.check_errors.size(), 1u) << r.summary(); }},
        {.name = "a DLE not doubled",
         .edit_frames =
             [](auto& f) {
                 // 10 02 | 10 41 ... : a lone DLE before an ordinary byte, check made to match.
                 Bytes body{0x10, 0x02, 0x10, 0x41, 0x42, 0x10, 0x03};
                 const auto check = frame_check(body);
                 body.insert(body.end(), check.begin(), check.end());
                 // Replaces the whole frame of block 1, while the record in frame 2 still carries
                 // the sum of the real payloads.
                 f[1] = body;
             },
         .expect =
             [](const VirtualLoaderReport& r) {
                 // ASSERT, because the next line reads element 0.
                 ASSERT_EQ(r.check_errors.size(), 1u) << r.summary();
                 // The text must name DLE, which tells the escaping fault from a plain check
                 // mismatch.
                 EXPECT_NE(r.check_errors[0].find("DLE"), std::string::npos);
             }},
        {.name = "frames at the wrong speed",
         .frame_speed = 57600,
         .expect = [](const VirtualLoaderReport& r) { EXPECT_EQ(r.speed_violations.size(), 3u) << r.summary(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `drive` makes a new terminal and loader for each case, so no fault carries over to the
        // next; only the image file is shared.
        c.expect(drive(c));
    }
}

// One session gets two connect frames with one fault each: first a good check at the wrong speed,
// then a bad check at the right speed. So each list must hold exactly one entry.
TEST(VirtualLoaderChecks, HandshakeAtTheWrongSpeedOrWithAWrongCheckIsCaught) {
    PtyDevice device;
    VirtualLoader loader(VirtualLoaderConfig{});
    VirtualLoaderReport report;
    std::thread serving([&] { report = loader.serve(device); });
    auto port = SerialPort::open(device.slave_path(), 115200, 500ms).port;
    ASSERT_TRUE(port);
    Bytes connect = iap180Connect();
    ASSERT_TRUE(port->write(connect));  // at 115200 instead of 9600
    LoaderInfo info;
    ConnectReplyParser parser(info);
    // The loader answers despite the wrong speed. Waiting for that answer also makes sure the
    // first frame has been dealt with before the speed changes.
    EXPECT_EQ(wait_for_reply(*port, parser, 1.0).result, ovrel::serialResponse::ok);
    ASSERT_TRUE(port->set_baudrate(9600));
    connect.back() ^= 0x01;
    ASSERT_TRUE(port->write(connect));
    // No reply is awaited for the damaged frame, so this pause gives the loader time to read it
    // before the stop.
    std::this_thread::sleep_for(100ms);
    loader.request_stop();
    serving.join();
    EXPECT_EQ(report.speed_violations.size(), 1u) << report.summary();
    EXPECT_EQ(report.check_errors.size(), 1u) << report.summary();
    // The frame with the bad check has its speed recorded too, in order of arrival.
    EXPECT_EQ(report.connect_speeds, (std::vector<int>{115200, 9600}));
}

// The adapter's timer ticks every latency period from the session's start,
// and the reply waits in it for a tick: it reaches the host no sooner than
// the first tick, and whole.
TEST(VirtualLoaderAdapter, RepliesReachTheHostOnlyWhenTheLatencyTimerRunsOut) {
    PtyDevice device;
    VirtualLoaderConfig config;
    config.adapter.latency = 500ms;
    VirtualLoader loader(config);
    VirtualLoaderReport report;
    // Taken before the thread starts, so the loader's own session cannot begin earlier and its
    // first tick cannot fall before 500 ms on this clock.
    const auto session = std::chrono::steady_clock::now();
    std::thread serving([&] { report = loader.serve(device); });
    auto port = SerialPort::open(device.slave_path(), 9600, 500ms).port;
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->write(iap180Connect()));
    LoaderInfo info;
    ConnectReplyParser parser(info);
    // The 2 s wait is longer than the 1.2 s bound below, so a somewhat late reply is caught by
    // that bound and not by a time-out.
    EXPECT_EQ(wait_for_reply(*port, parser, 2.0).result, ovrel::serialResponse::ok);
    const auto arrived = std::chrono::steady_clock::now() - session;
    EXPECT_GE(arrived, 500ms);
    EXPECT_LT(arrived, 2 * 500ms + 200ms);  // the first tick, or the next on a slow start
    EXPECT_EQ(info.boot_version, 182);      // the held reply arrived whole
    loader.request_stop();
    serving.join();
    EXPECT_EQ(report.rounds, 1) << report.summary();
}
