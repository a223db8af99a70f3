// The loader's replies, byte by byte: where each parser completes, fails or
// keeps waiting, what the handshake reply tells about the loader, and how many
// reads a wait gets before its deadline.
#include "loader/replies.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace ovrel::loader;

namespace {
// Feeds bytes until the parser decides; gives the decision and how many bytes
// it took, or `more` after all of them.
struct Fed {
    ParseStep step;
    std::size_t used;
};

Fed feed(ReplyParser& parser, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const ParseStep step = parser.feed(bytes[i]);
        if (step != ParseStep::more) {
            return {step, i + 1};
        }
    }
    return {ParseStep::more, bytes.size()};
}

std::vector<std::uint8_t> tail(std::size_t n) { return std::vector<std::uint8_t>(n, 0x55); }

std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A connect reply of length byte L (L + 2 bytes): version at byte 5, build at
// bytes 15 and 16 where the reply reaches them.
std::vector<std::uint8_t> connect_reply(std::uint8_t length, std::uint8_t version, std::uint16_t build) {
    std::vector<std::uint8_t> r{0x1B, 0xA6, length, 0x49, version};
    while (r.size() < static_cast<std::size_t>(length) + 2) {
        const std::size_t position = r.size() + 1;
        r.push_back(position == 15 ? build & 0xFF : position == 16 ? build >> 8 : 0x20);
    }
    return r;
}
}  // namespace

TEST(EscReply, CompletesAtLengthPlusTwoAndFailsOnAWrongStart) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ParseStep step;
        std::size_t used;
    };
    const Case cases[] = {
        {"EOT reply", {0x1B, 0xA6, 0x04, 0x4A, 0x11, 0x22, 0x99}, ParseStep::ok, 6},
        {"length 2", {0x1B, 0xA6, 0x02, 0x00, 0x99}, ParseStep::ok, 4},
        {"NAK first", {0x15, 0xA6, 0x04, 0x4A, 0x11, 0x22}, ParseStep::fail, 1},
        {"DLE first", {0x10, 0x06, 0x00}, ParseStep::fail, 1},
        {"wrong direction", {0x1B, 0x6A, 0x04}, ParseStep::fail, 2},
        {"length 1 never ends", cat({0x1B, 0xA6, 0x01}, tail(300)), ParseStep::more, 303},
        {"length 0 never ends", cat({0x1B, 0xA6, 0x00}, tail(300)), ParseStep::more, 303},
        {"cut short", {0x1B, 0xA6, 0x04, 0x4A}, ParseStep::more, 4},
    };
    for (const auto& c : cases) {
        EscReplyParser parser;
        const Fed fed = feed(parser, c.bytes);
        EXPECT_EQ(fed.step, c.step) << c.name;
        EXPECT_EQ(fed.used, c.used) << c.name;
    }
}

TEST(DleAck, TakesAnyThirdByteAndFailsOnNak) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        ParseStep step;
        std::size_t used;
    };
    const Case cases[] = {
        {{0x10, 0x06, 0x00, 0x10}, ParseStep::ok, 3}, {{0x10, 0x06, 0x10}, ParseStep::ok, 3},
        {{0x10, 0x15, 0x00}, ParseStep::fail, 2},     {{0x06, 0x10}, ParseStep::fail, 1},
        {{0x10, 0x06}, ParseStep::more, 2},
    };
    for (const auto& c : cases) {
        DleAckParser parser;
        const Fed fed = feed(parser, c.bytes);
        EXPECT_EQ(fed.step, c.step) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(fed.used, c.used) << ::testing::PrintToString(c.bytes);
    }
}

TEST(ConnectReply, VersionAndBuildChooseTheTransferSpeed) {
    struct Case {
        std::uint8_t version;
        std::uint16_t build;
        int boot_version;
        int boot_speed;
    };
    const Case cases[] = {
        {0xB4, 0, 180, 57600},    {0xB5, 367, 181, 115200},   {0xB5, 368, 181, 57600},  {0xB5, 369, 181, 57600},
        {0xB5, 371, 181, 57600},  {0xB5, 372, 181, 115200},   {0xB6, 369, 182, 115200}, {0x00, 372, 181, 57600},
        {0xB7, 369, 180, 115200}, {0xB4, 0x0171, 180, 57600},
    };
    for (const auto& c : cases) {
        LoaderInfo info;
        ConnectReplyParser parser(info);
        const Fed fed = feed(parser, connect_reply(16, c.version, c.build));
        SCOPED_TRACE(::testing::Message() << "version " << int(c.version) << " build " << c.build);
        EXPECT_EQ(fed.step, ParseStep::ok);
        EXPECT_EQ(fed.used, 18u);
        EXPECT_EQ(info.boot_version, c.boot_version);
        EXPECT_EQ(info.boot_speed, c.boot_speed);
        EXPECT_EQ(info.boot_build, c.build);
    }
}

TEST(ConnectReply, SkipsNoiseBeforeItAndBetweenEscAndA6) {
    LoaderInfo info;
    ConnectReplyParser parser(info);
    const auto reply = connect_reply(16, 0xB5, 369);
    const Fed fed = feed(parser, cat({0x00, 0xFF, 0x1B, 0x42, 0x1B}, std::vector(reply.begin() + 1, reply.end())));
    EXPECT_EQ(fed.step, ParseStep::ok);
    EXPECT_EQ(info.boot_build, 369);
    EXPECT_EQ(info.boot_speed, 57600);
}

TEST(ConnectReply, LengthsThatEndOnAValueByteNeverComplete) {
    for (const int length : {0, 1, 2, 3, 13, 14}) {
        LoaderInfo info;
        ConnectReplyParser parser(info);
        const Fed fed = feed(parser, cat(connect_reply(static_cast<std::uint8_t>(length), 0xB6, 0), tail(40)));
        EXPECT_EQ(fed.step, ParseStep::more) << "length " << length;
    }
    for (int length = 4; length <= 12; ++length) {
        LoaderInfo info;
        info.boot_build = 7;
        ConnectReplyParser parser(info);
        const Fed fed = feed(parser, connect_reply(static_cast<std::uint8_t>(length), 0xB6, 0));
        EXPECT_EQ(fed.step, ParseStep::ok) << "length " << length;
        EXPECT_EQ(fed.used, static_cast<std::size_t>(length) + 2);
        EXPECT_EQ(info.boot_build, 7) << "the build is not reached";
    }
    LoaderInfo info;
    ConnectReplyParser parser(info);
    EXPECT_EQ(feed(parser, connect_reply(15, 0xB5, 370)).step, ParseStep::ok);
    EXPECT_EQ(info.boot_build, 370);
}

TEST(ConnectReply, UnknownVersionKeepsWhatWasKnownAndALateTryFallsBackTo57600) {
    LoaderInfo info;
    {
        ConnectReplyParser parser(info);
        EXPECT_EQ(feed(parser, connect_reply(16, 0x42, 0)).step, ParseStep::ok);
        EXPECT_EQ(info.boot_version, 180);
        EXPECT_EQ(info.boot_speed, 115200);
    }
    {
        ConnectReplyParser parser(info);
        EXPECT_TRUE(parser.reads_once_after_deadline());
        parser.deadline_passed();  // a try timed out
        EXPECT_EQ(info.boot_speed, 57600);
        EXPECT_EQ(feed(parser, connect_reply(16, 0x42, 0)).step, ParseStep::ok);
        EXPECT_EQ(info.boot_speed, 57600);
    }
    {
        // A version byte read in the last chance overrides the fallback.
        ConnectReplyParser parser(info);
        parser.deadline_passed();
        EXPECT_EQ(feed(parser, connect_reply(16, 0xB6, 0)).step, ParseStep::ok);
        EXPECT_EQ(info.boot_speed, 115200);
    }
}

namespace {
// One read of a simulated port: it takes `takes` on the test's clock and
// brings `bytes` (none: the read waited out its time-out in silence).
struct ScriptedRead {
    std::chrono::milliseconds takes;
    std::vector<std::uint8_t> bytes;
};
}  // namespace

// The deadline runs on the clock the wait is given: a port whose reads take
// their time on a fake clock shows how many reads a silent or a late loader
// gets, at no cost in real time. The loader's figures: a 2-second read
// time-out, a 1-second deadline.
TEST(WaitForReply, DeadlineIsCheckedOnTheGivenClockBeforeEachRead) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool handshake;  // the connect reply (one more read after the deadline) or an ESC reply
        std::vector<ScriptedRead> reads;
        ovrel::serialResponse result;
        std::size_t reads_made;
    };
    const std::vector<std::uint8_t> reply = connect_reply(16, 0xB6, 0);
    const std::vector<std::uint8_t> head(reply.begin(), reply.begin() + 4);
    const std::vector<std::uint8_t> rest(reply.begin() + 4, reply.end());
    const Case cases[] = {
        {"silent ESC reply: one read time-out", false, {{2s, {}}, {2s, {}}}, ovrel::serialResponse::timeout, 1},
        {"silent handshake: one read before the deadline, one after",
         true,
         {{2s, {}}, {2s, {}}, {2s, {}}},
         ovrel::serialResponse::timeout,
         2},
        {"handshake reply in the read after the deadline", true, {{2s, {}}, {2s, reply}}, ovrel::serialResponse::ok, 2},
        {"reply split across the deadline", false, {{600ms, head}, {600ms, rest}}, ovrel::serialResponse::ok, 2},
        {"ESC reply that would complete only after the deadline",
         false,
         {{600ms, head}, {600ms, {}}, {600ms, rest}},
         ovrel::serialResponse::timeout,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ovrel::test::FakeClock clock;
        std::size_t made = 0;
        const ovrel::ReadChunk read = [&]() -> ovrel::Received {
            const ScriptedRead step = made < c.reads.size() ? c.reads[made] : ScriptedRead{2s, {}};
            ++made;
            clock.advance(step.takes);
            return {step.bytes.empty() ? ovrel::serialResponse::fail : ovrel::serialResponse::ok, step.bytes};
        };
        LoaderInfo info;
        ConnectReplyParser connect(info);
        EscReplyParser esc;
        ReplyParser& parser = c.handshake ? static_cast<ReplyParser&>(connect) : esc;
        EXPECT_EQ(wait_for_reply(read, parser, 1.0, clock).result, c.result);
        EXPECT_EQ(made, c.reads_made);
    }
}
