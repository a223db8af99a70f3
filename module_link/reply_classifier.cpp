#include "module_link/reply_classifier.h"

#include "common/deadline.h"
#include "common/diagnostics.h"

namespace ovrel {

namespace {

using Kind = serialMessageType;

ReplyClass verdict(ReplyVerdict decided, std::string_view note = {}) { return ReplyClass{decided, {}, note}; }

// A token that succeeds for its own kind and is skipped by every other kind.
ReplyClass own_or_skip(bool own) { return verdict(own ? ReplyVerdict::ok : ReplyVerdict::skip); }

}  // namespace

void ReplyLines::feed(std::span<const std::uint8_t> chunk) { pending_.append(chunk.begin(), chunk.end()); }

std::optional<std::string> ReplyLines::next_line() {
    for (;;) {
        if (lf_may_follow_ && !pending_.empty()) {
            lf_may_follow_ = false;
            if (pending_.front() == '\n') pending_.erase(0, 1);
        }
        const std::size_t end = pending_.find_first_of("\r\n");
        if (end == std::string::npos) {
            if (pending_.size() > longest_line) drop_unfinished();
            if (skipping_) pending_.clear();
            return std::nullopt;
        }
        lf_may_follow_ = pending_[end] == '\r';
        if (skipping_) {
            skipping_ = false;  // the end of a dropped line
            pending_.erase(0, end + 1);
            continue;
        }
        // One line end, however it came: CR LF together, CR LF split by any
        // pause, or a CR whose LF never comes. Callers strip a final LF.
        std::string line = pending_.substr(0, end) + '\n';
        pending_.erase(0, end + 1);
        return line;
    }
}

void ReplyLines::drop_unfinished() {
    if (pending_.empty()) return;
    pending_.clear();
    skipping_ = true;
}

ReplyClass classify_line(std::string_view line, serialMessageType expected) {
    if (line.empty() || line.back() != '\n') {
        return verdict(ReplyVerdict::more);  // not a complete line
    }
    const std::string_view token = line.substr(0, line.size() - 1);
    if (token == "OK") {
        // The module was connected already (an earlier session did not end).
        return expected == Kind::connect ? verdict(ReplyVerdict::ok, "already connected") : verdict(ReplyVerdict::fail);
    }
    if (token == "CONNOK") {
        // Outside the handshake the module has just started a new session: the
        // request it was answering is lost.
        return expected == Kind::connect ? verdict(ReplyVerdict::ok, "connected")
                                         : verdict(ReplyVerdict::fail, "Disconnect");
    }
    if (token == "POLL") return own_or_skip(expected == Kind::poll);
    if (token == "SETOK") return own_or_skip(expected == Kind::set_net || expected == Kind::set_mon);
    if (token == "CERTOK") return own_or_skip(expected == Kind::set_cert);
    if (token == "KEYOK") return own_or_skip(expected == Kind::set_key);
    if (token == "MACOK") return own_or_skip(expected == Kind::set_mac);
    if (token == "SEROK") return own_or_skip(expected == Kind::set_serial);
    if (token == "BOOT") return own_or_skip(expected == Kind::boot);
    if (is_data_kind(expected)) {
        return ReplyClass{ReplyVerdict::ok, std::string(line), {}};
    }
    return verdict(ReplyVerdict::more);
}

SerialReply read_reply(const ReadChunk& read_chunk, ReplyLines& lines, serialMessageType expected, double deadline_s,
                       const Clock& clock) {
    const timeout deadline(deadline_s, clock);
    // A command answered with a line that is no token has gone wrong: a
    // settings write answered "ERR" must not pass for saved when a stray
    // "SETOK" follows. A certificate may be answered by any lines before its
    // "CERTOK".
    bool stray_line = false;
    for (;;) {
        const Received received = read_chunk();
        if (received.port_failed) {
            diag("port error");
            return {serialResponse::fail, {}};
        }
        lines.feed(received.chunk);
        while (std::optional<std::string> line = lines.next_line()) {
            ReplyClass reply = classify_line(*line, expected);
            if (stray_line && !(reply.verdict == ReplyVerdict::ok && expected == Kind::set_cert)) continue;
            switch (reply.verdict) {
            case ReplyVerdict::ok:
                if (!reply.note.empty()) diag(reply.note);
                return {serialResponse::ok, std::move(reply.text)};
            case ReplyVerdict::fail:
                if (!reply.note.empty()) diag(reply.note);
                return {serialResponse::fail, {}};
            case ReplyVerdict::skip: break;
            case ReplyVerdict::more: stray_line = true; break;
            }
        }
        if (deadline.is_timeout()) {
            // A line still arriving stays: the next exchange reads it whole.
            diag("timeout");
            return {serialResponse::timeout, {}};
        }
        if (received.result != serialResponse::ok) {
            // What was received is not printed: a monitoring string holds the
            // receiver password, a key reply holds key material.
            diag("no reply; " + std::to_string(lines.unfinished()) + " bytes unfinished");
            lines.drop_unfinished();
            return {serialResponse::fail, {}};
        }
    }
}

}  // namespace ovrel
