#pragma once

#include "common/clock.h"
#include "module_link/message_type.h"
#include "platform/terminal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovrel {

// What to do with one line of a reply.
enum class ReplyVerdict {
    ok,    // the exchange succeeded; `text` is its reply text
    fail,  // the module answered with a token that ends this exchange badly
    skip,  // a stale token that this exchange does not expect: read on
    more,  // a line that is no token, for a command: it decides nothing, read on
};

struct ReplyClass {
    ReplyVerdict verdict = ReplyVerdict::more;
    std::string text;       // the whole line for a data reply; empty otherwise
    std::string_view note;  // a diagnostic line to write, or empty
};

// Cuts what the module sends into lines, across reads and across exchanges
// (newlines already translated, so a CR LF read together is one LF). A line
// ends at an LF, or at a CR whose LF has not come with it: the module's CR LF
// may be split by a silence longer than a read time-out, and then its LF,
// whenever it comes (in the same exchange or a later one), is the rest of
// that line end and is dropped, never a line of its own. Bytes after a line
// end stay for the next line. Pure; one per link; not thread-safe.
class ReplyLines {
public:
    void feed(std::span<const std::uint8_t> chunk);
    // The next complete line, its line end included as one "\n" however it
    // came; nothing while the line has not ended yet.
    std::optional<std::string> next_line();
    // Bytes of a line that has not ended.
    std::size_t unfinished() const { return pending_.size(); }
    // Drops a line that has not ended, up to and with its line end whenever
    // that comes: the module fell silent in the middle of it, and neither its
    // start glued to the next line nor its rest alone may pass for a reply.
    // A line longer than any reply is dropped so too.
    void drop_unfinished();

    // Far longer than any reply (a certificate is a few kilobytes).
    static constexpr std::size_t longest_line = 64 * 1024;

private:
    std::string pending_;
    bool lf_may_follow_ = false;  // the last line ended at a CR
    bool skipping_ = false;       // the rest of a dropped line is still to come
};

// Classifies one complete line of a reply, its "\n" included. Tokens are
// the whole line less its line end. "OK" and "CONNOK" end every exchange but
// the handshake with fail; other tokens succeed for their own kind and are
// skipped by the rest. Any other line is the reply of a data request, and
// decides nothing for a command. Pure; no I/O.
ReplyClass classify_line(std::string_view line, serialMessageType expected);

// The reply wait of one exchange, after its command was written: reads chunks
// with `read_chunk` (the link's receive step, newlines translated), hands
// them to `lines` and classifies each complete line in turn. A data reply is
// returned once its own line end has arrived, as the bytes came (no decoding,
// no replacement) with its line end as "\n"; what came after it stays in
// `lines` for the next exchange. After a line that is no token, a command
// exchange takes no token but "CERTOK" for a certificate write. Ends on a
// verdict, on a read that brought nothing (fail; an unfinished line is
// dropped), on a broken port (fail), or once `deadline_s` seconds have passed
// on `clock` (timeout). The text is empty unless the result is ok. Writes the
// wait's diagnostic lines, never what was received (it may hold a password or
// key material).
SerialReply read_reply(const ReadChunk& read_chunk, ReplyLines& lines, serialMessageType expected, double deadline_s,
                       const Clock& clock = real_clock());

}  // namespace ovrel
