#pragma once

#include "common/clock.h"
#include "module_link/message_type.h"
#include "platform/terminal.h"

#include <string>
#include <string_view>

namespace ovrel {

// What to do with the reply buffer of an exchange after a read.
enum class ReplyVerdict {
    ok,    // the exchange succeeded; `text` is its reply text
    fail,  // the module answered with a token that ends this exchange badly
    skip,  // a stale token that this exchange does not expect: empty the buffer, read on
    more,  // nothing decided yet: keep the buffer, read on
};

struct ReplyClass {
    ReplyVerdict verdict = ReplyVerdict::more;
    std::string text;       // the whole buffer for a data reply; empty otherwise
    std::string_view note;  // a diagnostic line to write, or empty
};

// Classifies everything received so far in one exchange (newlines already
// translated, so a CR LF read together is one LF). Until the buffer holds a
// line end nothing is decided. Tokens must equal the whole buffer, line feed
// included, except "CERTOK\n", which may follow other lines. "OK\n" and
// "CONNOK\n" end every exchange but the handshake with fail; other unexpected
// tokens are skipped. Any other line is the reply of a data request and is
// kept (and the exchange goes on) for a command. Pure; no I/O.
ReplyClass classify_reply(std::string_view buffer, serialMessageType expected);

// The reply wait of one exchange, after its command was written: reads chunks
// with `read_chunk` (the link's receive step, newlines translated), decodes
// them as UTF-8 (invalid sequences become U+FFFD; a character split between
// two reads is joined), classifies the buffer after every read and ends on a
// verdict, on a read that brought nothing, on a broken port (fail), or once
// `deadline_s` seconds have passed on `clock` (timeout). The text is empty
// unless the result is ok. Writes the wait's diagnostic lines, never the
// unfinished buffer (it may hold a password or key material).
SerialReply read_reply(const ReadChunk& read_chunk, serialMessageType expected, double deadline_s,
                       const Clock& clock = real_clock());

}  // namespace ovrel
