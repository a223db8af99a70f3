#pragma once

#include "common/serial_response.h"
#include "platform/serial_port.h"

#include <functional>

namespace ovrel {

// NewlineMode's members and TerminalSetup keep the names the module's tools
// give them.
enum NewlineMode { NEWLINE_CR = 0, NEWLINE_LF = 1, NEWLINE_CRLF = 2 };

// How received bytes are translated before a protocol parses them.
struct TerminalSetup {
    bool echo = false;
    bool unprintable = false;
    NewlineMode newline = NEWLINE_CRLF;
};

struct Received {
    // ok when new bytes arrived; fail after silence (the chunk may then still
    // hold a CR that was held back from the read before) or a broken port.
    serialResponse result = serialResponse::fail;
    platform::Bytes chunk;
    bool port_failed = false;  // the port is closed or broke (cable pulled)
};

// One read of a protocol's receive step; the reply waits of both protocols
// take their chunks through this, so that tests can feed them without a port.
using ReadChunk = std::function<Received()>;

// Translates received bytes by the newline mode, read after read: CR -> LF,
// LF unchanged, or each CR LF pair -> LF. The module ends its lines with CR LF,
// which may arrive split over two reads (a USB adapter delivers data in
// packets), so in CRLF mode a CR that ends a read is held back until the next
// read shows whether an LF follows; a CR followed by anything else, or by
// silence, stays a CR. One per link; not thread-safe.
class NewlineTranslator {
public:
    explicit NewlineTranslator(NewlineMode mode = NEWLINE_CRLF) : mode_(mode) {}

    platform::Bytes translate(const platform::Bytes& chunk);
    // For silence after the last read: the held CR as it is, or nothing.
    platform::Bytes release();
    // Forgets a held CR (the port broke: nothing follows it).
    void reset() { held_cr_ = false; }

private:
    NewlineMode mode_;
    bool held_cr_ = false;
};

// The received-byte step of the module link: everything waiting on the port,
// or one byte within the port's read time-out, translated by `newlines`. With
// nothing received the result is fail, and the chunk holds only what the
// silence released (a held CR) or nothing.
Received receive(platform::SerialPort& port, NewlineTranslator& newlines);

// The same step without any translation: the loader's replies are binary, and
// 0D 0A inside them (a version byte, a check byte) is data.
Received receive_raw(platform::SerialPort& port);

}  // namespace ovrel
