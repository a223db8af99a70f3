#include "platform/terminal.h"
#include "tests/support/pty_port.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ovrel::platform::Bytes;

namespace {
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads in order; "" stands for a read that found nothing (silence).
struct TranslationCase {
    const char* name;
    ovrel::NewlineMode mode;
    std::vector<std::string> reads;
    std::string out;  // everything handed on, in order
};
}  // namespace

TEST(NewlineTranslator, EachModeTranslatesAcrossReads) {
    const TranslationCase cases[] = {
        {"crlf pair becomes lf", ovrel::NEWLINE_CRLF, {"OK\r\n"}, "OK\n"},
        {"crlf keeps lone lf at start", ovrel::NEWLINE_CRLF, {"\nx"}, "\nx"},
        {"crlf keeps cr cr lf as cr lf", ovrel::NEWLINE_CRLF, {"a\r\r\n"}, "a\r\n"},
        {"crlf two pairs", ovrel::NEWLINE_CRLF, {"a\r\nb\r\n"}, "a\nb\n"},
        {"crlf pair split over two reads", ovrel::NEWLINE_CRLF, {"SETOK\r", "\nPOLL\r\n"}, "SETOK\nPOLL\n"},
        {"cr alone in a read, lf in the next", ovrel::NEWLINE_CRLF, {"x", "\r", "\n"}, "x\n"},
        {"held cr followed by another byte stays cr", ovrel::NEWLINE_CRLF, {"a\r", "b\r\n"}, "a\rb\n"},
        {"held cr followed by cr lf", ovrel::NEWLINE_CRLF, {"a\r", "\r\n"}, "a\r\n"},
        {"held cr then silence stays cr", ovrel::NEWLINE_CRLF, {"a\r", ""}, "a\r"},
        {"silence ends the pairing", ovrel::NEWLINE_CRLF, {"a\r", "", "\n"}, "a\r\n"},
        {"cr mode turns every cr into lf", ovrel::NEWLINE_CR, {"a\r\nb\r", "\n"}, "a\n\nb\n\n"},
        {"lf mode leaves everything", ovrel::NEWLINE_LF, {"a\r\nb\r", "\n"}, "a\r\nb\r\n"},
        {"empty", ovrel::NEWLINE_CRLF, {""}, ""},
    };
    for (const auto& c : cases) {
        ovrel::NewlineTranslator newlines(c.mode);
        Bytes out;
        for (const auto& read : c.reads) {
            const Bytes got = read.empty() ? newlines.release() : newlines.translate(bytes(read));
            out.insert(out.end(), got.begin(), got.end());
        }
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.name;
    }
}

TEST(Receive, JoinsACrLfSplitOverTwoReadsAndReleasesALoneCrOnSilence) {
    ovrel::tools::PtyDevice device;
    auto port = ovrel::test::open_pty_port(device, 115200, 200ms);
    ASSERT_TRUE(port);
    ovrel::NewlineTranslator newlines;

    auto silent = ovrel::receive(*port, newlines);
    EXPECT_EQ(silent.result, ovrel::serialResponse::fail);
    EXPECT_TRUE(silent.chunk.empty());
    EXPECT_FALSE(silent.port_failed);

    device.write(std::string("CONNOK\r"));
    std::this_thread::sleep_for(50ms);
    auto first = ovrel::receive(*port, newlines);
    EXPECT_EQ(first.result, ovrel::serialResponse::ok);
    EXPECT_EQ(first.chunk, bytes("CONNOK"));  // the CR waits for its LF
    device.write(std::string("\n"));
    std::this_thread::sleep_for(50ms);
    auto second = ovrel::receive(*port, newlines);
    EXPECT_EQ(second.chunk, bytes("\n"));

    device.write(std::string("x\r"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ovrel::receive(*port, newlines).chunk, bytes("x"));
    auto released = ovrel::receive(*port, newlines);  // nothing more comes
    EXPECT_EQ(released.result, ovrel::serialResponse::fail);
    EXPECT_EQ(released.chunk, bytes("\r"));
    EXPECT_FALSE(released.port_failed);

    device.close();
    auto pulled = ovrel::receive(*port, newlines);
    EXPECT_EQ(pulled.result, ovrel::serialResponse::fail);
    EXPECT_TRUE(pulled.port_failed);
}

TEST(Receive, RawReadLeavesCrLfAsItCame) {
    ovrel::tools::PtyDevice device;
    auto port = ovrel::test::open_pty_port(device, 115200, 200ms);
    ASSERT_TRUE(port);
    device.write(Bytes{0x1B, 0xA6, 0x0D, 0x0A, 0x0D});
    std::this_thread::sleep_for(50ms);
    auto got = ovrel::receive_raw(*port);
    EXPECT_EQ(got.result, ovrel::serialResponse::ok);
    EXPECT_EQ(got.chunk, (Bytes{0x1B, 0xA6, 0x0D, 0x0A, 0x0D}));
    EXPECT_EQ(ovrel::receive_raw(*port).result, ovrel::serialResponse::fail);
}
