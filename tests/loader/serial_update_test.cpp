// Loader runs of serial_updater against the virtual boot loader on a
// pseudo-terminal. The virtual loader checks the speed of the line at every
// frame, every check and escape, and compares the rebuilt image and the
// checksum record with the image file; the tests state the block counts,
// payload sizes, speeds and outcomes they expect.
#include "loader/serial_update.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual_loader/virtual_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using ovrel::serial_updater;
using ovrel::serialResponse;
using ovrel::platform::SerialPort;
using ovrel::tools::PtyDevice;
using ovrel::tools::VirtualLoader;
using ovrel::tools::VirtualLoaderConfig;
using ovrel::tools::VirtualLoaderReport;

namespace {

// Firmware sizes in the tests count from this offset. make_image(6), for example, writes 32774
// bytes, of which only the last six belong to the transfer.
constexpr std::size_t skipped = 32768;

// What one run left behind. The updater's callbacks and the serving thread fill it while run() is
// still waiting, so its fields are settled only once run() has returned. The completions are kept
// as a list so that a second callback would show up instead of overwriting the first.
struct RunResult {
    std::vector<std::pair<std::string, serialResponse>> completions;
    std::vector<int> percents;
    bool port_free_in_callback = false;
    int final_percent = -1;
    double seconds = 0;
    VirtualLoaderReport report;

    serialResponse outcome() const { return completions.empty() ? serialResponse::port_in_use : completions[0].second; }
};

// The size check is fatal because the lines after it index completions[0]. A fatal failure in a
// helper returns from the helper only, so the calling test still goes on to its own checks.
void expect_one_completion(const RunResult& r, const std::string& image, serialResponse outcome,
                           bool device_present = true) {
    ASSERT_EQ(r.completions.size(), 1u);
    EXPECT_EQ(r.completions[0].first, image);
    EXPECT_EQ(r.completions[0].second, outcome) << ovrel::to_string(r.completions[0].second);
    // After a pulled cable the path cannot be opened again whether or not the updater let go of
    // it, so the check would prove nothing there.
    if (device_present) {
        EXPECT_TRUE(r.port_free_in_callback) << "the port must be closed before the completion callback";
    }
}

// gtest builds a new fixture for each test, so a test has its own pseudo-terminal and its own
// folder. Several runs inside one test share both.
class LoaderRun : public ::testing::Test {
protected:
    // An image of the skipped 32 KiB and `firmware` bytes, random but fixed.
    std::string make_image(std::size_t firmware, unsigned seed = 7) {
        // The name depends on the size alone, so two images of the same size within one test would
        // share a path even with different seeds.
        const auto path = dir_.path() / ("image-" + std::to_string(firmware) + ".qv");
        ovrel::test::write_random_image(path, skipped + firmware, seed);
        return path.string();
    }

    // One loader run: the virtual loader serves the device on its own thread
    // while the updater runs; both ends are waited for.
    RunResult run(VirtualLoaderConfig config, const std::string& image, ovrel::LoaderTimings timings = {}) {
        // The path doubles as the label, and expect_one_completion compares that label with the
        // name given to the completion callback.
        return run(std::move(config), image, ovrel::test::read_bytes(image), timings);
    }

    // The same with `bytes` as the image and `label` as its name.
    RunResult run(VirtualLoaderConfig config, const std::string& label, ovrel::Bytes bytes,
                  ovrel::LoaderTimings timings = {}) {
        RunResult result;
        // Tests that loop over cases reuse the device. Bytes left over from an earlier run would
        // otherwise reach the new virtual loader in front of the first handshake frame.
        device.discard_input();
        VirtualLoader loader(std::move(config));
        // The virtual loader is started before the updater exists, so there is someone to answer
        // the first connect frame. The thread writes into result, which therefore has to outlive
        // it.
        std::thread serving([&] { result.report = loader.serve(device); });
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner scope destroys the updater before the time is taken and before the virtual
            // loader is told to stop, so the measured seconds cover construction, transfer and
            // destruction.
            serial_updater updater(
                device.slave_path(), label, std::move(bytes), false,
                [&](const std::string& file, serialResponse status) {
                    result.completions.emplace_back(file, status);
                    // Opening the port from inside the callback tests the order of events: it
                    // works only if the updater has already closed its own handle, since a held
                    // port is refused as in use.
                    result.port_free_in_callback =
                        static_cast<bool>(SerialPort::open(device.slave_path(), 115200, 100ms).port);
                },
                [&](int percent) { result.percents.push_back(percent); }, timings);
            updater.update();
            updater.wait();
            // Read after wait(), when the run has ended, and before the closing brace destroys the
            // updater.
            result.final_percent = updater.get_percent();
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only now is the updater done with the line. The report is assigned when serve() returns,
        // so the join has to come before result is handed back.
        loader.request_stop();
        serving.join();
        return result;
    }

    // A run against a loader that never answers, waiting with `timings`: it
    // ends with timeout and never gets to the EOT frame.
    RunResult run_silent(const ovrel::LoaderTimings& timings) {
        const std::string image = make_image(300);
        auto config = with_image(image);
        config.silent = true;
        RunResult r = run(config, image, timings);
        expect_one_completion(r, image, serialResponse::timeout);
        EXPECT_TRUE(r.report.clean()) << r.report.summary();
        EXPECT_TRUE(r.report.eot_speeds.empty());
        return r;
    }

    // The default version 0xB6 with build 0 is the plain path: 115200, one update start frame and
    // no poll. Tests that need another speed or start sequence pass their own values.
    static VirtualLoaderConfig with_image(const std::string& image, std::uint8_t version = 0xB6,
                                          std::uint16_t build = 0) {
        VirtualLoaderConfig config;
        config.image_path = image;
        config.version_byte = version;
        config.build = build;
        return config;
    }

    PtyDevice device;
    ovrel::test::TempDir dir_{"loader-test"};
};

}  // namespace

TEST_F(LoaderRun, TransfersImagesOfEveryShapeWhole) {
    struct Case {
        const char* name;
        std::size_t firmware;
        std::size_t frames;
        std::size_t last_payload;
        std::vector<int> percents;
    };
    // The frame count is the firmware size over 256, rounded up, and the percentages are 100 * i /
    // frames rounded down: 513 bytes give 3 frames and 0, 33, 66. In the longer images the last
    // payload is two bytes less than what is left, but at least one: 767 leaves 255 and sends 253,
    // while 514 leaves 2 and sends 1.
    const Case cases[] = {
        {"256 k", 512, 2, 254, {0, 50}},           {"256 k + 1", 513, 3, 1, {0, 33, 66}},
        {"256 k + 2", 514, 3, 1, {0, 33, 66}},     {"256 k + 3", 515, 3, 1, {0, 33, 66}},
        {"256 k + 255", 767, 3, 253, {0, 33, 66}}, {"one block, base word among its last two", 6, 1, 6, {0}},
        {"one block of 5", 5, 1, 4, {0}},          {"one byte", 1, 1, 1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = make_image(c.firmware);
        const RunResult r = run(with_image(image), image);
        expect_one_completion(r, image, serialResponse::ok);
        EXPECT_TRUE(r.report.transfer_ok()) << r.report.summary();
        ASSERT_EQ(r.report.data_frames.size(), c.frames);
        EXPECT_EQ(r.report.data_frames.back().size(), c.last_payload);
        // With a single frame the first is also the last, and its size has already been checked
        // against last_payload.
        if (c.frames > 1) {
            EXPECT_EQ(r.report.data_frames.front().size(), 256u);
        }
        // The callback gets the percentage of each block and no closing 100. That value is seen
        // only through get_percent() after the run.
        EXPECT_EQ(r.percents, c.percents);
        EXPECT_EQ(r.final_percent, 100);
    }
}

// In six bytes of firmware, bytes 4 and 5 are the base word and also the last two bytes. The frame
// must carry FF FF in their place, and their real values must arrive in the checksum record.
TEST_F(LoaderRun, ShortFirmwareSendsFfForTheBaseWordAndItsBytesInTheRecord) {
    const std::string image = make_image(6);
    std::ifstream in(image, std::ios::binary);
    in.seekg(skipped);
    std::vector<std::uint8_t> firmware(6);
    in.read(reinterpret_cast<char*>(firmware.data()), 6);

    const RunResult r = run(with_image(image), image);
    expect_one_completion(r, image, serialResponse::ok);
    ASSERT_EQ(r.report.data_frames.size(), 1u);
    EXPECT_EQ(r.report.data_frames[0],
              (std::vector<std::uint8_t>{firmware[0], firmware[1], firmware[2], firmware[3], 0xFF, 0xFF}));
    ASSERT_TRUE(r.report.record);
    // Only the part from byte 8 on is compared here: the two base word bytes, two zeros and four
    // FF. The eight bytes before it are left out of this comparison.
    EXPECT_EQ(std::vector<std::uint8_t>(r.report.record->begin() + 8, r.report.record->end()),
              (std::vector<std::uint8_t>{firmware[4], firmware[5], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(LoaderRun, SendsTheBytesItWasGivenAndLeavesTheFileOfItsNameAlone) {
    // The run is labelled "dta.qv", and a file of that name in the working
    // folder holds another image (another window's, or one swapped in): the
    // loader must get the bytes it was handed, and the file stays as it was.
    const std::string image = make_image(700);
    ovrel::test::ScopedWorkdir folder("loader-label");
    // Same size as the handed image but another seed, so frame counts and percentages would be
    // equal and only the content can tell which of the two was sent.
    ovrel::test::write_random_image("dta.qv", skipped + 700, 99);
    const std::string other = ovrel::test::read_file("dta.qv");

    // The virtual loader is set to compare with the handed image, not with the file called dta.qv,
    // so a transfer read from the working folder would fail transfer_ok().
    const RunResult r = run(with_image(image), "dta.qv", ovrel::test::read_bytes(image));
    expect_one_completion(r, "dta.qv", serialResponse::ok);
    EXPECT_TRUE(r.report.transfer_ok()) << r.report.summary();
    EXPECT_EQ(ovrel::test::read_file("dta.qv"), other);
}

TEST_F(LoaderRun, EachLoaderVersionAndBuildIsUpdatedAtItsSpeed) {
    struct Case {
        std::uint8_t version;
        std::uint16_t build;
        int speed;
        std::size_t update_frames;  // 1.80 style takes two
        std::size_t polls;          // 1.81 style polls first
    };
    // For 0xB5 the builds 368, 369 and 371 go at 57600, and their neighbours 367 and 372 at
    // 115200. The last two rows show that speed and start sequence are separate choices: 0x00
    // polls like 0xB5 but stays at 57600, and 0xB7 takes two frames like 0xB4 but runs at 115200.
    const Case cases[] = {
        {0xB4, 0, 57600, 2, 0},   {0xB5, 367, 115200, 1, 1}, {0xB5, 368, 57600, 1, 1},
        {0xB5, 369, 57600, 1, 1}, {0xB5, 371, 57600, 1, 1},  {0xB5, 372, 115200, 1, 1},
        {0xB6, 0, 115200, 1, 0},  {0x00, 0, 57600, 1, 1},    {0xB7, 369, 115200, 2, 0},
    };
    const std::string image = make_image(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << int(c.version) << " build " << c.build);
        const RunResult r = run(with_image(image, c.version, c.build), image);
        expect_one_completion(r, image, serialResponse::ok);
        EXPECT_TRUE(r.report.transfer_ok()) << r.report.summary();
        EXPECT_EQ(r.report.transfer_speed, c.speed);
        EXPECT_EQ(r.report.update_start_speeds.size(), c.update_frames);
        EXPECT_EQ(r.report.poll_speeds.size(), c.polls);
        // The handshake and the EOT frame stay at 9600 whatever the transfer speed is. The single
        // entry also shows that the first connect try was answered.
        EXPECT_EQ(r.report.connect_speeds, std::vector<int>{9600});
        EXPECT_EQ(r.report.eot_speeds, std::vector<int>{9600});
    }
}

TEST_F(LoaderRun, A181RefusingTheFirstUpdateStartGetsTheOthersAt115200) {
    const std::string image = make_image(300);
    for (const int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        // Build 369 makes the first try go out at 57600. With a build that starts at 115200 the
        // change of speed after a refusal could not be seen.
        auto config = with_image(image, 0xB5, 369);
        config.refuse_update_starts = refused;
        const RunResult r = run(config, image);
        expect_one_completion(r, image, serialResponse::ok);
        EXPECT_TRUE(r.report.transfer_ok()) << r.report.summary();
        std::vector<int> speeds{57600};
        // resize() keeps the 57600 and fills the new places with 115200: one refusal gives {57600,
        // 115200}, two give {57600, 115200, 115200}.
        speeds.resize(static_cast<std::size_t>(refused) + 1, 115200);
        EXPECT_EQ(r.report.update_start_speeds, speeds);
        EXPECT_EQ(r.report.transfer_speed, 115200);
    }
}

TEST_F(LoaderRun, RefusedUpdateStartsGoBackToTheHandshakeAFewTimesThenFail) {
    const std::string image = make_image(300);
    for (const std::uint8_t version : {0xB4, 0xB5, 0xB6}) {
        SCOPED_TRACE(int(version));
        auto config = with_image(image, version, 369);
        // Minus one makes the virtual loader refuse all update starts, so the run can end only by
        // using up its rounds.
        config.refuse_update_starts = -1;
        const RunResult r = run(config, image);
        expect_one_completion(r, image, serialResponse::fail);
        EXPECT_TRUE(r.report.clean()) << r.report.summary();
        EXPECT_EQ(r.report.rounds, ovrel::LoaderTimings{}.update_start_rounds);
        EXPECT_EQ(r.report.connect_speeds, std::vector<int>(3, 9600)) << "each round starts at 9600";
        // Three refused tries in each of three rounds. The count is the same for 0xB4, although an
        // accepted start takes two frames there.
        EXPECT_EQ(r.report.update_start_speeds.size(), 9u);
        EXPECT_TRUE(r.report.data_frames.empty());
        EXPECT_TRUE(r.percents.empty());
    }
}

TEST_F(LoaderRun, SilentLoaderTimesOutAfterThreeTriesOfTwoReadTimeouts) {
    // The loader's figures scaled down twentyfold: a read waits 100 ms, the
    // deadline is 50 ms, so each try reads once before its deadline and once
    // after it.
    const RunResult r = run_silent({.read_timeout = 100ms, .reply_deadline = 50ms});
    EXPECT_EQ(r.report.connect_speeds, std::vector<int>(3, 9600));
    // Six read time-outs; a third read in a try would make nine, 0.9 s at
    // the least.
    EXPECT_GE(r.seconds, 0.57);
    EXPECT_LT(r.seconds, 0.89);
}

TEST_F(LoaderRun, SilentLoaderHandshakeTryTakesTwoRealReadTimeoutsAtRealTime) {
    // The program's own figures, but one try: a 2-second read before the
    // 1-second deadline and one after it.
    const RunResult r = run_silent({.tries = 1});
    EXPECT_EQ(r.report.connect_speeds, std::vector<int>{9600});
    // Two reads of 2 s make 4 s. A single read would end near 2 s and a third would reach 6 s, so
    // the bounds admit exactly two.
    EXPECT_GE(r.seconds, 3.9);
    EXPECT_LT(r.seconds, 4.8);
}

TEST_F(LoaderRun, EotReplyNotStartingWithEscFailsAtOnce) {
    const std::string image = make_image(300);
    auto config = with_image(image);
    config.bad_eot_reply = true;
    const RunResult r = run(config, image);
    expect_one_completion(r, image, serialResponse::fail);
    EXPECT_EQ(r.report.eot_speeds.size(), 1u);
    EXPECT_TRUE(r.report.update_start_speeds.empty());
    // Unlike a refused update start, a wrong EOT reply does not send the run back to the
    // handshake. The bound of one second is below the 2-second read time-out, so the failure
    // cannot have come from waiting out a silent read.
    EXPECT_EQ(r.report.connect_speeds.size(), 1u);
    EXPECT_LT(r.seconds, 1.0);
}

TEST_F(LoaderRun, NakEndsTheTransferWithFailAfterTheEndMarker) {
    const std::string image = make_image(700);  // 3 blocks, then the record as frame 3
    // Frames count from 0. Refusing frame 1 stops the run in the middle of the data, and refusing
    // frame 3 hits the record after all three blocks have gone out.
    for (const std::size_t nak : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(nak);
        auto config = with_image(image);
        config.nak_frame = nak;
        const RunResult r = run(config, image);
        expect_one_completion(r, image, serialResponse::fail);
        EXPECT_TRUE(r.report.clean()) << r.report.summary();
        EXPECT_TRUE(r.report.end_marker);
        EXPECT_EQ(r.report.frames_after_nak, 0u);
        // The refused frame itself is counted: a NAK on frame 1 leaves two data frames. A NAK on
        // frame 3 would give four, but the fourth is the record, hence the limit of 3.
        EXPECT_EQ(r.report.data_frames.size(), std::min<std::size_t>(nak + 1, 3));
        EXPECT_EQ(r.report.record.has_value(), nak == 3);
        EXPECT_NE(r.final_percent, 100);
        // The percentage of the refused block is in the list as well, so it is reported without
        // waiting for that block to be accepted.
        EXPECT_EQ(r.percents, (nak == 1 ? std::vector<int>{0, 33} : std::vector<int>{0, 33, 66}));
    }
}

TEST_F(LoaderRun, CablePulledMidTransferFailsWithoutHanging) {
    const std::string image = make_image(1500);
    auto config = with_image(image);
    // 1500 bytes make six blocks, so the line goes dead with most of the transfer still to come.
    // Frames 0 and 1 are the two that the report counts.
    config.pull_cable_at_frame = 2;
    const RunResult r = run(config, image);
    expect_one_completion(r, image, serialResponse::fail, false);
    EXPECT_TRUE(r.report.cable_pulled);
    EXPECT_EQ(r.report.data_frames.size(), 2u);
    // Less than one 2-second read time-out, so the updater has to notice the dead port itself and
    // not wait for a reply that cannot come.
    EXPECT_LT(r.seconds, 2.0);
}

TEST_F(LoaderRun, PortInUseIsReportedFromTheConstructorAndUpdateStartsNothing) {
    // Held until the end of the test, so the port is still taken when update() is called below.
    auto holder = SerialPort::open(device.slave_path(), 115200, 100ms);
    ASSERT_TRUE(holder.port);
    // The thread is recorded with the outcome because the report must come on the constructing
    // thread, before there is a loader run.
    std::vector<std::pair<std::thread::id, serialResponse>> calls;
    serial_updater updater(
        device.slave_path(), "dta.qv", ovrel::Bytes(skipped + 300), false,
        [&](const std::string& file, serialResponse status) {
            EXPECT_EQ(file, "dta.qv");
            calls.emplace_back(std::this_thread::get_id(), status);
        },
        [](int) {});
    ASSERT_EQ(calls.size(), 1u) << "reported before the constructor returned";
    EXPECT_EQ(calls[0].first, std::this_thread::get_id());
    EXPECT_EQ(calls[0].second, serialResponse::port_in_use);
    EXPECT_FALSE(updater.init);
    updater.update();
    updater.wait();
    std::vector<std::uint8_t> sent;
    // Listening for 300 ms gives a write that comes late a chance to show up before the line is
    // declared silent.
    device.read(sent, 300ms);
    EXPECT_TRUE(sent.empty()) << "nothing may be written";
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(LoaderRun, NoiseSplitRepliesAndCrLfInTheRepliesAreAllUnderstood) {
    const std::string image = make_image(600);
    struct Case {
        const char* name;
        std::function<void(VirtualLoaderConfig&)> fault;
        int speed;
    };
    const Case cases[] = {
        {"noise before the connect reply",
         [](auto& c) {
             // The 1B 42 in the middle is a false start: an ESC that is not followed by A6 must
             // neither fail the handshake nor be taken for the reply.
             c.noise_before_connect_reply = {0x00, 0x55, 0x1B, 0x42, 0xFF};
         },
         115200},
        {"every reply a byte at a time", [](auto& c) { c.split_replies = true; }, 115200},
        // 0D 0A inside the connect and EOT replies and as their check bytes:
        // the build (369 means 57600) is read at its place and both replies end.
        {"CR LF inside the replies and as their check bytes",
         [](auto& c) {
             c.version_byte = 0xB5;
             c.build = 369;
             c.crlf_in_replies = true;
         },
         57600},
        {"CR LF in the replies, each byte in a read of its own",
         [](auto& c) {
             c.version_byte = 0xB5;
             c.build = 369;
             c.crlf_in_replies = true;
             c.split_replies = true;
         },
         57600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = with_image(image);
        // Applied to a fresh configuration in each pass, after the defaults, so a case can replace
        // version and build and no fault carries over to the next one.
        c.fault(config);
        const RunResult r = run(config, image);
        expect_one_completion(r, image, serialResponse::ok);
        EXPECT_TRUE(r.report.transfer_ok()) << r.report.summary();
        EXPECT_EQ(r.report.transfer_speed, c.speed);
        // One connect frame means that the disturbed reply was understood the first time and was
        // not made good by another try.
        EXPECT_EQ(r.report.connect_speeds.size(), 1u);
    }
}

TEST_F(LoaderRun, ImageWithNothingToSendOrMissingFails) {
    // The file holds the skipped 32 KiB and nothing after it, so there is no firmware left to cut
    // into blocks.
    const std::string empty = make_image(0);
    const std::string missing = (dir_.path() / "missing.qv").string();
    for (const auto& image : {empty, missing}) {
        SCOPED_TRACE(image);
        auto config = with_image(image);
        const RunResult r = run(config, image);
        expect_one_completion(r, image, serialResponse::fail);
        EXPECT_TRUE(r.report.data_frames.empty());
        EXPECT_FALSE(r.report.record);
        // An end marker in the report also means that the run got through the handshake: the
        // missing data ends the transfer, not the start of the run.
        EXPECT_TRUE(r.report.end_marker) << "the end marker still closes the transfer";
        EXPECT_TRUE(r.percents.empty());
    }
}

TEST_F(LoaderRun, StopDuringATransferLetsItFinish) {
    const std::string image = make_image(256 * 8);
    VirtualLoaderConfig config = with_image(image);
    config.wire_emulation = true;  // about 25 ms a block at 115200
    VirtualLoader loader(config);
    VirtualLoaderReport report;
    std::thread serving([&] { report = loader.serve(device); });
    std::promise<void> first_block;
    // A promise can be set only once and a second set_value() throws, while the percent callback
    // comes again for each of the eight blocks.
    bool told = false;  // loader thread only
    std::vector<serialResponse> outcomes;
    serial_updater updater(
        device.slave_path(), image, ovrel::test::read_bytes(image), false,
        [&](const std::string&, serialResponse s) { outcomes.push_back(s); },
        [&](int) {
            if (!told) {
                told = true;
                first_block.set_value();
            }
        });
    updater.update();
    // Waiting for the first percentage puts the stop request inside the transfer. At about 25 ms a
    // block, most of the eight blocks are still to be sent.
    first_block.get_future().wait();
    updater.stop_thread();
    // Read without a wait() in between, so stop_thread() must not return before the run has ended
    // and its completion has been delivered.
    EXPECT_EQ(outcomes, std::vector<serialResponse>{serialResponse::ok});
    EXPECT_EQ(updater.get_percent(), 100);
    loader.request_stop();
    serving.join();
    EXPECT_TRUE(report.transfer_ok()) << report.summary();
}

TEST_F(LoaderRun, WireEmulationMakesTheTransferTakeItsWireTime) {
    const std::string image = make_image(256 * 8);
    auto config = with_image(image, 0xB4);  // 57600
    config.wire_emulation = true;
    const RunResult r = run(config, image);
    expect_one_completion(r, image, serialResponse::ok);
    EXPECT_TRUE(r.report.transfer_ok()) << r.report.summary();
    // 8 frames of at least 262 bytes and 8 acknowledgements of 3, 10 bits each.
    EXPECT_GE(r.seconds, 8 * 265 * 10 / 57600.0);
}

TEST_F(LoaderRun, CompletionCallbackMayDestroyTheUpdater) {
    const std::string image = make_image(300);
    VirtualLoader loader(with_image(image));
    VirtualLoaderReport report;
    std::thread serving([&] { report = loader.serve(device); });
    // Shared with the callback: the loader thread still returns from
    // set_value while the test goes on.
    auto done = std::make_shared<std::promise<serialResponse>>();
    auto outcome = done->get_future();
    // Declared before the updater is built so that the callback can hold a reference to it and
    // reset it later.
    std::unique_ptr<serial_updater> owner;
    owner = std::make_unique<serial_updater>(
        device.slave_path(), image, ovrel::test::read_bytes(image), false,
        [&owner, done](const std::string&, serialResponse status) {
            // The destructor runs on the very thread it would normally wait for, so it must not
            // join itself. The callback goes on to use its captured promise afterwards, so the
            // updater has to call it from something that does not die with the object.
            owner.reset();  // on the loader thread, from inside the run
            done->set_value(status);
        },
        [](int) {});
    owner->update();
    // The future stands in for wait(), as the updater may already be gone. The limit is there
    // because a destructor that waited for its own thread would never let set_value() be reached.
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), serialResponse::ok);
    loader.request_stop();
    serving.join();
    EXPECT_TRUE(report.transfer_ok()) << report.summary();
}
