// How the link cuts what it receives into lines and decides an exchange from
// them, without a port: the reads are scripted.
#include "module_link/reply_classifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovrel {
namespace {

using K = serialMessageType;
using V = ReplyVerdict;

std::string quoted(std::string_view text) { return ::testing::PrintToString(std::string(text)); }

TEST(ClassifyLine, FollowsTheTokenTable) {
    struct Case {
        const char* line;
        K expected;
        V verdict;
        const char* text = "";
        const char* note = "";
    } const cases[] = {
        // Nothing is decided before a line end.
        {"", K::get_firmware, V::more},
        {"1.2.3", K::get_firmware, V::more},
        {"SETOK", K::set_net, V::more},
        {"SETOK\r", K::set_net, V::more},  // ReplyLines hands on every line end as an LF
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
        {"CERTOK\n", K::set_cert, V::ok},
        {"CERTOK\n", K::set_key, V::skip},
        {"KEYOK\n", K::set_key, V::ok},
        {"KEYOK\n", K::set_mac, V::skip},
        {"MACOK\n", K::set_mac, V::ok},
        {"MACOK\n", K::set_serial, V::skip},
        {"SEROK\n", K::set_serial, V::ok},
        {"SEROK\n", K::set_mac, V::skip},
        {"BOOT\n", K::boot, V::ok},
        {"BOOT\n", K::disconnect, V::skip},
        // Any other line is the data reply, as it came, whatever it says.
        {"1.2.3\n", K::get_firmware, V::ok, "1.2.3\n"},
        {"ERR\n", K::get_firmware, V::ok, "ERR\n"},
        {"\n", K::get_mac, V::ok, "\n"},
        {"p\xE4ss9\xFF\n", K::get_mon, V::ok, "p\xE4ss9\xFF\n"},  // not UTF-8: no replacement
        {"ok\n", K::get_serial, V::ok, "ok\n"},                   // tokens are case-sensitive
        {" OK\n", K::get_serial, V::ok, " OK\n"},
        // For a command, a line that is no token decides nothing.
        {"ERR\n", K::set_net, V::more},
        {"ERR\n", K::disconnect, V::more},
        {"ok\n", K::connect, V::more},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line " + quoted(c.line) + ", kind " + std::to_string(static_cast<int>(c.expected)));
        const ReplyClass reply = classify_line(c.line, c.expected);
        EXPECT_EQ(reply.verdict, c.verdict);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.note, c.note);
    }
}

TEST(ClassifyLine, OnlyTheSevenGetKindsAreData) {
    for (int kind = 0; kind <= 16; ++kind) {
        const bool data = kind >= 2 && kind <= 8;
        EXPECT_EQ(is_data_kind(static_cast<K>(kind)), data) << kind;
        EXPECT_EQ(classify_line("x\n", static_cast<K>(kind)).verdict, data ? V::ok : V::more) << kind;
    }
}

platform::Bytes bytes_of(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

// Each step feeds one chunk and expects the lines that are then complete.
TEST(ReplyLines, CutsLinesAcrossChunksAndJoinsASplitLineEnd) {
    struct Step {
        const char* chunk;
        std::vector<std::string> lines;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::size_t unfinished;
    } cases[] = {
        {"a stale token and the start of a data line",
         {{"POLL\ntrue,192.168", {"POLL\n"}}, {".1.100,\n", {"true,192.168.1.100,\n"}}},
         0},
        {"the LF of a line that ended at a CR, after any pause",
         {{"1.2.3\r", {"1.2.3\n"}}, {"", {}}, {"", {}}, {"\ntrue,\n", {"true,\n"}}},
         0},
        {"the LF alone in its chunk", {{"1.2.3\r", {"1.2.3\n"}}, {"\n", {}}, {"x\n", {"x\n"}}}, 0},
        {"a CR followed by another line", {{"A\rB\n", {"A\n", "B\n"}}}, 0},
        {"only the one LF after a CR belongs to it", {{"A\r", {"A\n"}}, {"\n\n", {"\n"}}}, 0},
        {"an LF of its own is an empty line", {{"\n", {"\n"}}, {"\n", {"\n"}}}, 0},
        {"bytes after a line end wait for theirs", {{"QV-2.4.1\nPOLL\n00:1A", {"QV-2.4.1\n", "POLL\n"}}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyLines lines;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("after " + quoted(step.chunk));
            lines.feed(bytes_of(step.chunk));
            std::vector<std::string> got;
            while (auto line = lines.next_line()) got.push_back(*line);
            EXPECT_EQ(got, step.lines);
        }
        EXPECT_EQ(lines.unfinished(), c.unfinished);
    }
}

TEST(ReplyLines, DropsALineLongerThanAnyReplyWithItsRest) {
    ReplyLines lines;
    lines.feed(bytes_of(std::string(ReplyLines::longest_line, 'x')));
    EXPECT_EQ(lines.next_line(), std::nullopt);
    EXPECT_EQ(lines.unfinished(), ReplyLines::longest_line);  // not yet longer than any reply
    lines.feed(bytes_of("xx"));
    EXPECT_EQ(lines.next_line(), std::nullopt);
    EXPECT_EQ(lines.unfinished(), 0u);
    lines.feed(bytes_of("still the same line\r"));
    EXPECT_EQ(lines.next_line(), std::nullopt);
    lines.feed(bytes_of("\nQV-2.4.1\n"));
    EXPECT_EQ(lines.next_line(), "QV-2.4.1\n");
}

// Scripted reads through the link's own newline translation; once the script
// has run out the module is silent. The translator and the lines carry over
// from one exchange to the next, as on a link.
class ScriptedLink {
public:
    static constexpr const char* silence = nullptr;

    SerialReply exchange(std::vector<const char*> reads, K expected) {
        reads_made = 0;
        const ReadChunk read = [&] {
            Received received;
            const char* bytes = reads_made < reads.size() ? reads[reads_made] : silence;
            ++reads_made;
            if (bytes == silence) {
                received.chunk = newlines_.release();
            } else {
                received.result = serialResponse::ok;
                received.chunk = newlines_.translate(bytes_of(bytes));
            }
            return received;
        };
        // An hour: no scripted exchange comes near it.
        return read_reply(read, lines_, expected, 3600.0);
    }

    std::size_t reads_made = 0;

private:
    NewlineTranslator newlines_;
    ReplyLines lines_;
};

TEST(ReadReply, ReturnsADataLineOnlyOnceItsOwnLineEndHasCome) {
    const std::string net = "true,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.254,8.8.8.8,8.8.4.4,";
    ScriptedLink link;
    EXPECT_EQ(link.exchange(
                  {"POLL\r\ntrue,192.168", ".1.100,255.255.255.0,192.168.1.1,", "192.168.1.254,8.8.8.8,8.8.4.4,\r\n"},
                  K::get_net),
              SerialReply(serialResponse::ok, net + "\n"));
    EXPECT_EQ(link.reads_made, 3u);
}

TEST(ReadReply, LeavesWhatCameAfterTheReplyForTheNextExchange) {
    ScriptedLink link;
    EXPECT_EQ(link.exchange({"QV-2.4.1\r\nPOLL\r\n00:1A"}, K::get_firmware),
              SerialReply(serialResponse::ok, "QV-2.4.1\n"));
    EXPECT_EQ(link.reads_made, 1u);
    EXPECT_EQ(link.exchange({":2B\r\n"}, K::get_mac), SerialReply(serialResponse::ok, "00:1A:2B\n"));
}

TEST(ReadReply, AnLfThatCameAfterASilenceEndsTheLineBeforeIt) {
    ScriptedLink link;
    // The CR, then a silence longer than a read time-out: the line has ended,
    // and reads as if its LF had come with it.
    EXPECT_EQ(link.exchange({"QV-2.4.1\r", ScriptedLink::silence}, K::get_firmware),
              SerialReply(serialResponse::ok, "QV-2.4.1\n"));
    // Its LF comes first in the next exchange, and is no reply of its own.
    EXPECT_EQ(link.exchange({"\n", "00:1A:2B\r\n"}, K::get_mac), SerialReply(serialResponse::ok, "00:1A:2B\n"));
    // A token split so answers its command, and its late LF spoils nothing.
    EXPECT_EQ(link.exchange({"SETOK\r", ScriptedLink::silence}, K::set_net), SerialReply(serialResponse::ok, ""));
    EXPECT_EQ(link.exchange({"\nSETOK\r\n"}, K::set_mon), SerialReply(serialResponse::ok, ""));
}

TEST(ReadReply, DecidesLineByLine) {
    const struct {
        const char* name;
        std::vector<const char*> reads;
        K expected;
        SerialReply reply;
        std::size_t reads_made;
    } cases[] = {
        {"a stale token in the same read as the reply",
         {"POLL\r\nQV-2.4.1\r\n"},
         K::get_firmware,
         {serialResponse::ok, "QV-2.4.1\n"},
         1},
        {"stale tokens, then the token", {"POLL\r\nCERTOK\r\n", "SETOK\r\n"}, K::set_net, {serialResponse::ok, ""}, 2},
        {"a new session after a stale token", {"POLL\r\nCONNOK\r\n"}, K::get_firmware, {serialResponse::fail, ""}, 1},
        {"a settings write answered ERR, then a stray SETOK",
         {"ERR\r\n", "SETOK\r\n"},
         K::set_net,
         {serialResponse::fail, ""},
         3},
        {"an error line ends no exchange before the silence",
         {"ERR\r\nOK\r\n"},
         K::set_mon,
         {serialResponse::fail, ""},
         2},
        {"a certificate answered by other lines first",
         {"ERR\r\nX\r\n", "CERTOK\r\n"},
         K::set_cert,
         {serialResponse::ok, ""},
         2},
        {"bytes that are not UTF-8 come back as they were",
         {"p\xE4ss9\xC3\r\n"},
         K::get_key,
         {serialResponse::ok, "p\xE4ss9\xC3\n"},
         1},
        {"a line that never ends", {"true,1234,801"}, K::get_mon, {serialResponse::fail, ""}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        EXPECT_EQ(link.exchange(c.reads, c.expected), c.reply);
        EXPECT_EQ(link.reads_made, c.reads_made);
    }
}

TEST(ReadReply, DropsALineCutOffBySilence) {
    const std::string cut = "true,1234,801,802,1,,,,,3000,,24,0,station,Zq7Secret";
    ScriptedLink link;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(link.exchange({cut.c_str()}, K::get_mon), SerialReply(serialResponse::fail, ""));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Zq7Secret"), std::string::npos) << out;
    EXPECT_NE(out.find("no reply; " + std::to_string(cut.size()) + " bytes unfinished"), std::string::npos) << out;
    // Neither is its rest, when it comes, a reply of its own.
    EXPECT_EQ(link.exchange({"pw,\r\n00:1A:2B\r\n"}, K::get_mac), SerialReply(serialResponse::ok, "00:1A:2B\n"));
}

TEST(ReadReply, ABrokenPortFailsAtOnce) {
    std::size_t reads = 0;
    ReplyLines lines;
    const ReadChunk broken = [&] {
        ++reads;
        Received received;
        received.port_failed = true;
        return received;
    };
    EXPECT_EQ(read_reply(broken, lines, K::get_firmware, 3600.0), SerialReply(serialResponse::fail, ""));
    EXPECT_EQ(reads, 1u);
}

TEST(ReadReply, ChatterWithoutAnAcceptedReplyEndsAtTheDeadline) {
    ReplyLines lines;
    const ReadChunk chatter = [] {
        Received received;
        received.result = serialResponse::ok;
        received.chunk = bytes_of("POLL\n");
        return received;
    };
    EXPECT_EQ(read_reply(chatter, lines, K::set_net, 0.05), SerialReply(serialResponse::timeout, ""));
}

}  // namespace
}  // namespace ovrel
