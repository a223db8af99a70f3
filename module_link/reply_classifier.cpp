#include "module_link/reply_classifier.h"

namespace ovrel {

namespace {

using K = serialMessageType;

ReplyClass verdict(ReplyVerdict v, std::string_view note = {}) { return ReplyClass{v, {}, note}; }

// A token that succeeds for its own kind and is skipped by every other kind.
ReplyClass own_or_skip(bool own) { return verdict(own ? ReplyVerdict::ok : ReplyVerdict::skip); }

}  // namespace

ReplyClass classify_reply(std::string_view buffer, serialMessageType expected) {
    if (buffer.find_first_of("\r\n") == std::string_view::npos) {
        return verdict(ReplyVerdict::more);
    }
    if (buffer == "OK\n") {
        // The module was connected already (an earlier session did not end).
        return expected == K::connect ? verdict(ReplyVerdict::ok, "already connected") : verdict(ReplyVerdict::fail);
    }
    if (buffer == "CONNOK\n") {
        // Outside the handshake the module has just started a new session: the
        // request it was answering is lost.
        return expected == K::connect ? verdict(ReplyVerdict::ok, "connected")
                                      : verdict(ReplyVerdict::fail, "Disconnect");
    }
    if (buffer == "POLL\n") {
        return own_or_skip(expected == K::poll);
    }
    if (buffer == "SETOK\n") {
        return own_or_skip(expected == K::set_net || expected == K::set_mon);
    }
    if (buffer.find("CERTOK\n") != std::string_view::npos) {
        return own_or_skip(expected == K::set_cert);
    }
    if (buffer == "KEYOK\n") {
        return own_or_skip(expected == K::set_key);
    }
    if (buffer == "MACOK\n") {
        return own_or_skip(expected == K::set_mac);
    }
    if (buffer == "SEROK\n") {
        return own_or_skip(expected == K::set_serial);
    }
    if (buffer == "BOOT\n") {
        return own_or_skip(expected == K::boot);
    }
    if (is_data_kind(expected)) {
        return ReplyClass{ReplyVerdict::ok, std::string(buffer), {}};
    }
    return verdict(ReplyVerdict::more);
}

}  // namespace ovrel
