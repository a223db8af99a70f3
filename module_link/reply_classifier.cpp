#include "module_link/reply_classifier.h"

#include "common/deadline.h"
#include "common/diagnostics.h"
#include "module_link/utf8.h"

namespace ovrel {

namespace {

using Kind = serialMessageType;

ReplyClass verdict(ReplyVerdict decided, std::string_view note = {}) { return ReplyClass{decided, {}, note}; }

// A token that succeeds for its own kind and is skipped by every other kind.
ReplyClass own_or_skip(bool own) { return verdict(own ? ReplyVerdict::ok : ReplyVerdict::skip); }

}  // namespace

ReplyClass classify_reply(std::string_view buffer, serialMessageType expected) {
    if (buffer.find_first_of("\r\n") == std::string_view::npos) {
        return verdict(ReplyVerdict::more);
    }
    if (buffer == "OK\n") {
        // The module was connected already (an earlier session did not end).
        return expected == Kind::connect ? verdict(ReplyVerdict::ok, "already connected") : verdict(ReplyVerdict::fail);
    }
    if (buffer == "CONNOK\n") {
        // Outside the handshake the module has just started a new session: the
        // request it was answering is lost.
        return expected == Kind::connect ? verdict(ReplyVerdict::ok, "connected")
                                         : verdict(ReplyVerdict::fail, "Disconnect");
    }
    if (buffer == "POLL\n") {
        return own_or_skip(expected == Kind::poll);
    }
    if (buffer == "SETOK\n") {
        return own_or_skip(expected == Kind::set_net || expected == Kind::set_mon);
    }
    if (buffer.find("CERTOK\n") != std::string_view::npos) {
        return own_or_skip(expected == Kind::set_cert);
    }
    if (buffer == "KEYOK\n") {
        return own_or_skip(expected == Kind::set_key);
    }
    if (buffer == "MACOK\n") {
        return own_or_skip(expected == Kind::set_mac);
    }
    if (buffer == "SEROK\n") {
        return own_or_skip(expected == Kind::set_serial);
    }
    if (buffer == "BOOT\n") {
        return own_or_skip(expected == Kind::boot);
    }
    if (is_data_kind(expected)) {
        return ReplyClass{ReplyVerdict::ok, std::string(buffer), {}};
    }
    return verdict(ReplyVerdict::more);
}

SerialReply read_reply(const ReadChunk& read_chunk, serialMessageType expected, double deadline_s, const Clock& clock) {
    const timeout deadline(deadline_s, clock);
    Utf8StreamDecoder decoder;
    std::string buffer;
    for (;;) {
        const Received received = read_chunk();
        if (received.port_failed) {
            diag("port error");
            return {serialResponse::fail, {}};
        }
        buffer += decoder.feed(received.chunk);
        ReplyClass reply = classify_reply(buffer, expected);
        switch (reply.verdict) {
        case ReplyVerdict::ok:
            if (!reply.note.empty()) diag(reply.note);
            // Bytes of a character cut off by the end of the read come after
            // the line end; they are part of the reply like any other.
            if (!reply.text.empty()) reply.text += decoder.flush();
            return {serialResponse::ok, std::move(reply.text)};
        case ReplyVerdict::fail:
            if (!reply.note.empty()) diag(reply.note);
            return {serialResponse::fail, {}};
        case ReplyVerdict::skip: buffer.clear(); break;
        case ReplyVerdict::more: break;
        }
        if (deadline.is_timeout()) {
            diag("timeout");
            return {serialResponse::timeout, {}};
        }
        if (received.result != serialResponse::ok) {
            // The unfinished buffer is not printed: a monitoring string holds the
            // receiver password, a key reply holds key material.
            const std::size_t unfinished = buffer.size() + decoder.held();
            diag("no reply; " + std::to_string(unfinished) + " bytes unfinished");
            return {serialResponse::fail, {}};
        }
    }
}

}  // namespace ovrel
