#include "platform/terminal.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using ovrel::platform::Bytes;

namespace {
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct TranslationCase {
    const char* name;
    ovrel::NewlineMode mode;
    std::string in;
    std::string out;
};
}  // namespace

TEST(TranslateNewlines, EachModeTranslatesOneChunkByItself) {
    const TranslationCase cases[] = {
        {"crlf pair becomes lf", ovrel::NEWLINE_CRLF, "OK\r\n", "OK\n"},
        {"crlf keeps lone cr at end", ovrel::NEWLINE_CRLF, "SETOK\r", "SETOK\r"},
        {"crlf keeps lone lf at start", ovrel::NEWLINE_CRLF, "\nx", "\nx"},
        {"crlf keeps cr cr lf as cr lf", ovrel::NEWLINE_CRLF, "a\r\r\n", "a\r\n"},
        {"crlf two pairs", ovrel::NEWLINE_CRLF, "a\r\nb\r\n", "a\nb\n"},
        {"cr mode turns every cr into lf", ovrel::NEWLINE_CR, "a\r\nb\r", "a\n\nb\n"},
        {"lf mode leaves everything", ovrel::NEWLINE_LF, "a\r\nb\r", "a\r\nb\r"},
        {"empty chunk", ovrel::NEWLINE_CRLF, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ovrel::translate_newlines(bytes(c.in), c.mode), bytes(c.out)) << c.name;
    }
}

TEST(Receive, GivesTranslatedChunkOrFailWithEmptyChunk) {
    ovrel::tools::PtyDevice device;
    auto opened = ovrel::platform::SerialPort::open(device.slave_path(), 115200, 200ms);
    ASSERT_TRUE(opened.port);
    ovrel::TerminalSetup setup;

    auto silent = ovrel::receive(*opened.port, setup);
    EXPECT_EQ(silent.result, ovrel::serialResponse::fail);
    EXPECT_TRUE(silent.chunk.empty());
    EXPECT_FALSE(silent.port_failed);

    device.write(std::string("CONNOK\r\n"));
    std::this_thread::sleep_for(50ms);
    auto got = ovrel::receive(*opened.port, setup);
    EXPECT_EQ(got.result, ovrel::serialResponse::ok);
    EXPECT_EQ(got.chunk, bytes("CONNOK\n"));

    device.close();
    auto pulled = ovrel::receive(*opened.port, setup);
    EXPECT_EQ(pulled.result, ovrel::serialResponse::fail);
    EXPECT_TRUE(pulled.port_failed);
}
