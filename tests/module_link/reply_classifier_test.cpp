// How the link classifies what it has received so far in one exchange.
#include "module_link/reply_classifier.h"

#include <gtest/gtest.h>

namespace ovrel {
namespace {

using K = serialMessageType;
using V = ReplyVerdict;

struct Case {
    const char* buffer;
    K expected;
    V verdict;
    const char* text = "";
    const char* note = "";
};

TEST(ClassifyReply, FollowsTheTokenTable) {
    const Case cases[] = {
        // Nothing is decided before a line end.
        {"", K::get_firmware, V::more},
        {"1.2.3", K::get_firmware, V::more},
        {"SETOK", K::set_net, V::more},
        // The handshake: "OK" from a module already connected, "CONNOK" from a new session.
        {"OK\n", K::connect, V::ok, "", "already connected"},
        {"CONNOK\n", K::connect, V::ok, "", "connected"},
        // ...and both end every other exchange badly.
        {"OK\n", K::get_firmware, V::fail},
        {"OK\n", K::set_net, V::fail},
        {"OK\n", K::disconnect, V::fail},
        {"CONNOK\n", K::get_firmware, V::fail, "", "Disconnect"},
        {"CONNOK\n", K::poll, V::fail, "", "Disconnect"},
        {"CONNOK\n", K::disconnect, V::fail, "", "Disconnect"},
        // Each other token succeeds for its own kind and is skipped as stale by the rest.
        {"POLL\n", K::poll, V::ok},
        {"POLL\n", K::get_firmware, V::skip},
        {"POLL\n", K::set_net, V::skip},
        {"POLL\n", K::connect, V::skip},
        {"SETOK\n", K::set_net, V::ok},
        {"SETOK\n", K::set_mon, V::ok},
        {"SETOK\n", K::set_cert, V::skip},
        {"SETOK\n", K::get_mac, V::skip},
        {"KEYOK\n", K::set_key, V::ok},
        {"KEYOK\n", K::set_mac, V::skip},
        {"MACOK\n", K::set_mac, V::ok},
        {"MACOK\n", K::set_serial, V::skip},
        {"SEROK\n", K::set_serial, V::ok},
        {"SEROK\n", K::set_mac, V::skip},
        {"BOOT\n", K::boot, V::ok},
        {"BOOT\n", K::disconnect, V::skip},
        // A certificate write succeeds however many lines came before "CERTOK".
        {"CERTOK\n", K::set_cert, V::ok},
        {"ERR\nwhatever\nCERTOK\n", K::set_cert, V::ok},
        {"ERR\nCERTOK\n", K::set_key, V::skip},
        // Any other line is the data reply, whole, whatever it says.
        {"1.2.3\n", K::get_firmware, V::ok, "1.2.3\n"},
        {"ERR\n", K::get_firmware, V::ok, "ERR\n"},
        {"1.2.3\r", K::get_firmware, V::ok, "1.2.3\r"},  // CR and LF came in two reads
        {"\n", K::get_mac, V::ok, "\n"},                 // the LF left over from such a reply
        {"00:1A\nXY", K::get_mac, V::ok, "00:1A\nXY"},   // what came after the line end in the same read
        {"ok\n", K::get_serial, V::ok, "ok\n"},          // tokens are case-sensitive
        // For a command, a line that is no token stays and the exchange reads on.
        {"ERR\n", K::set_net, V::more},
        {"ERR\nSETOK\n", K::set_net, V::more},
        {"SETOK\r", K::set_net, V::more},
        {"SETOK\r\n", K::set_net, V::more},  // CR LF split between reads is not translated
        {"\nSETOK\n", K::set_mon, V::more},  // a leftover LF spoils the token
        {"ERR\n", K::disconnect, V::more},
        {"ok\n", K::connect, V::more},
        {"POLL\nPOLL\n", K::poll, V::more},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buffer \"" << ::testing::PrintToString(std::string(c.buffer))
                                          << "\", kind " << static_cast<int>(c.expected));
        const ReplyClass reply = classify_reply(c.buffer, c.expected);
        EXPECT_EQ(reply.verdict, c.verdict);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.note, c.note);
    }
}

TEST(ClassifyReply, OnlyTheSevenGetKindsAreData) {
    for (int kind = 0; kind <= 16; ++kind) {
        const bool data = kind >= 2 && kind <= 8;
        EXPECT_EQ(is_data_kind(static_cast<K>(kind)), data) << kind;
        EXPECT_EQ(classify_reply("x\n", static_cast<K>(kind)).verdict, data ? V::ok : V::more) << kind;
    }
}

}  // namespace
}  // namespace ovrel
