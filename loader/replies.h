#pragma once

// The loader's replies, recognised one byte at a time. Each parser is a small
// state machine that says after every byte whether the reply goes on, is
// complete or is wrong; positions count from 1 and count the bytes as they
// came over the wire (no newline translation: the replies are binary).

#include "common/clock.h"
#include "common/serial_response.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"

#include <cstdint>

namespace ovrel::loader {

enum class ParseStep { more, ok, fail };

class ReplyParser {
public:
    virtual ~ReplyParser() = default;
    virtual ParseStep feed(std::uint8_t byte) = 0;

    // Whether the pass that finds the deadline passed still reads and parses
    // one more chunk before the wait ends with timeout.
    virtual bool reads_once_after_deadline() const { return false; }
    // Told once, when a wait finds its deadline passed.
    virtual void deadline_passed() {}
};

// An ESC reply: 1B A6 L, then bytes up to position L + 2. A wrong first or
// second byte fails at once; with L below 2 the end is never reached.
class EscReplyParser final : public ReplyParser {
public:
    ParseStep feed(std::uint8_t byte) override;

private:
    unsigned position_ = 1;
    unsigned length_ = 0;
};

// A DLE acknowledgement: 10 06 and one byte of any value. Anything else at
// the first two positions (a NAK, for one) fails at once.
class DleAckParser final : public ReplyParser {
public:
    ParseStep feed(std::uint8_t byte) override;

private:
    unsigned position_ = 1;
};

// What the handshake learns about the loader. The values survive from one
// handshake try to the next, and a reply with an unknown version byte leaves
// them as they were.
struct LoaderInfo {
    int boot_version = 180;
    int boot_speed = 115200;
    std::uint16_t boot_build = 0;
};

// Maps the loader's version byte (and build, once known) to version and speed.
void apply_version_byte(LoaderInfo& info, std::uint8_t version_byte);

// The reply to the connect frame. Bytes before ESC, and between ESC and A6,
// are skipped (a loader that has just started may emit noise). Byte 5 is the
// version, bytes 15 and 16 the build, low byte first; the reply is complete at
// position L + 2 unless that position is one of those read for a value (1 to
// 5, 15, 16), so some lengths never complete. Never fails.
//
// A loader that answers late still gets the read that finds the deadline
// passed; by then the transfer speed has fallen back to 57600, which a version
// byte parsed in that last read overrides.
class ConnectReplyParser final : public ReplyParser {
public:
    explicit ConnectReplyParser(LoaderInfo& info) : info_(info) {}
    ParseStep feed(std::uint8_t byte) override;
    bool reads_once_after_deadline() const override { return true; }
    void deadline_passed() override { info_.boot_speed = 57600; }

private:
    LoaderInfo& info_;
    unsigned position_ = 1;
    unsigned length_ = 0;
};

struct WaitResult {
    serialResponse result = serialResponse::timeout;  // ok, fail or timeout
    bool port_failed = false;                         // the port broke during the wait
};

// Waits for a reply on `port`: a deadline of `seconds` on `clock` starts now;
// each pass first checks it, then reads one chunk (everything waiting, or one
// byte within the port's read time-out) and feeds it byte by byte. The wait ends as soon
// as the parser says ok or fail; the rest of that chunk is dropped. Bytes that
// were already waiting are parsed as the reply's start. A silent loader ends
// the wait after one read time-out (or two, for a parser that reads once more
// after the deadline).
//
// A broken port ends the wait at once with fail and port_failed set, so a
// pulled cable never turns into a busy loop up to the deadline.
WaitResult wait_for_reply(platform::SerialPort& port, ReplyParser& parser, double seconds,
                          const Clock& clock = real_clock());

// The same wait over any source of chunks (the port's raw reads above).
WaitResult wait_for_reply(const ReadChunk& read_chunk, ReplyParser& parser, double seconds,
                          const Clock& clock = real_clock());

}  // namespace ovrel::loader
