#pragma once

#include "common/serial_response.h"
#include "platform/serial_port.h"

namespace ovrel {

enum NewlineMode { NEWLINE_CR = 0, NEWLINE_LF = 1, NEWLINE_CRLF = 2 };

// How received bytes are translated before a protocol parses them.
struct TerminalSetup {
    bool echo = false;
    bool unprintable = false;
    NewlineMode newline = NEWLINE_CRLF;
};

struct Received {
    serialResponse result = serialResponse::fail;  // ok when chunk holds bytes
    platform::Bytes chunk;
    bool port_failed = false;  // the port is closed or broke (cable pulled)
};

// Translates one chunk by itself: CR -> LF, LF unchanged, or each CR LF pair
// within the chunk -> LF. A CR ending one chunk and an LF starting the next
// stay as they are.
platform::Bytes translate_newlines(const platform::Bytes& chunk, NewlineMode mode);

// The received-byte step of both protocols: everything waiting on the port, or
// one byte within the port's read time-out, translated by the newline mode.
// With nothing received the result is fail and the chunk is empty.
Received receive(platform::SerialPort& port, const TerminalSetup& settings);

}  // namespace ovrel
