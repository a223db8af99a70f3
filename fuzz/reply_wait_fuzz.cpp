// The module link's reply wait (read_reply) over a scripted sequence of reads:
// any bytes the module sends, cut into reads anywhere, in two exchanges one
// after the other on the same link, as a request follows another.
//
// Input: byte 0 picks the expected kind of the first exchange (modulo 17) and
// of the second (divided by 17, modulo 17); the rest is a read script
// (fuzz_check.h: a header byte per read, then its bytes), which the second
// exchange takes up where the first ended. When the script ends the module is
// silent.
//
// Checked against a model written from the protocol's rules rather than from
// the code: the stream is everything read with its CR LF pairs translated
// wherever the reads cut them (a CR at the end held back until the next read,
// and handed on as it is at a silence); it is cut into lines, each ending at
// an LF or a CR (an LF right after a CR belongs to that CR, whenever it
// comes), each line end handed on as one LF; the lines are classified one at
// a time by the reply table, and after a line that is no token a command
// takes only "CERTOK" for a certificate. A silence ends the exchange and drops
// the line it cut off, up to and with its line end. The results and texts
// must match the model exactly, the text must be the bytes as they came,
// empty unless ok, and each wait must stop reading where the model stops.

#include "fuzz/fuzz_check.h"
#include "module_link/reply_classifier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ovrel::serialMessageType;
using ovrel::serialResponse;

using Read = ovrel::fuzz::ScriptedRead;

enum class Verdict { ok, fail, skip, more };

// The reply table for one line less its line end, from the protocol's rules.
Verdict table(const std::string& token, serialMessageType expected) {
    using K = serialMessageType;
    auto own = [](bool mine) { return mine ? Verdict::ok : Verdict::skip; };
    if (token == "OK" || token == "CONNOK") return expected == K::connect ? Verdict::ok : Verdict::fail;
    if (token == "POLL") return own(expected == K::poll);
    if (token == "SETOK") return own(expected == K::set_net || expected == K::set_mon);
    if (token == "CERTOK") return own(expected == K::set_cert);
    if (token == "KEYOK") return own(expected == K::set_key);
    if (token == "MACOK") return own(expected == K::set_mac);
    if (token == "SEROK") return own(expected == K::set_serial);
    if (token == "BOOT") return own(expected == K::boot);
    return ovrel::is_data_kind(expected) ? Verdict::ok : Verdict::more;
}

struct Outcome {
    serialResponse result;
    std::string text;
    std::size_t reads;  // reads made before the wait ended
};

// The link as the rules describe it, kept from one exchange to the next.
class ModelLink {
public:
    explicit ModelLink(const std::vector<Read>& script) : script_(script) {}

    Outcome exchange(serialMessageType expected) {
        bool stray_line = false;  // a line that is no token came, for a command
        for (std::size_t reads = 1;; ++reads) {
            const Read read = next_ < script_.size() ? script_[next_] : Read{Read::nothing, {}};
            ++next_;
            if (read.kind == Read::broken) return {serialResponse::fail, {}, reads};
            hand_on(read);
            while (const std::optional<std::string> token = next_token()) {
                const Verdict verdict = table(*token, expected);
                if (stray_line && !(verdict == Verdict::ok && expected == serialMessageType::set_cert)) continue;
                if (verdict == Verdict::ok) {
                    return {serialResponse::ok, ovrel::is_data_kind(expected) ? *token + "\n" : std::string(), reads};
                }
                if (verdict == Verdict::fail) return {serialResponse::fail, {}, reads};
                if (verdict == Verdict::more) stray_line = true;
            }
            if (read.kind == Read::nothing) {
                if (taken_ < stream_.size()) {
                    taken_ = stream_.size();
                    skipping_ = true;
                }
                return {serialResponse::fail, {}, reads};
            }
        }
    }

private:
    // The receive step's CR LF translation.
    void hand_on(const Read& read) {
        if (read.kind == Read::bytes) {
            std::string in = (held_cr_ ? "\r" : "") + read.data;
            held_cr_ = !in.empty() && in.back() == '\r';
            if (held_cr_) in.pop_back();
            stream_ += ovrel::fuzz::crlf_to_lf(in);
        } else if (held_cr_) {
            stream_ += '\r';
            held_cr_ = false;
        }
    }

    // The next complete line less its line end, past the rest of a dropped one.
    std::optional<std::string> next_token() {
        for (;;) {
            if (after_cr_ && taken_ < stream_.size()) {
                after_cr_ = false;
                if (stream_[taken_] == '\n') ++taken_;
            }
            const std::size_t end = stream_.find_first_of("\r\n", taken_);
            if (end == std::string::npos) {
                if (skipping_) taken_ = stream_.size();
                return std::nullopt;
            }
            after_cr_ = stream_[end] == '\r';
            std::string token = stream_.substr(taken_, end - taken_);
            taken_ = end + 1;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            return token;
        }
    }

    const std::vector<Read>& script_;
    std::size_t next_ = 0;  // the next read of the script
    bool held_cr_ = false;
    std::string stream_;     // every byte handed on, translated
    std::size_t taken_ = 0;  // bytes of stream_ cut into lines or dropped
    bool after_cr_ = false;  // the last line ended at a CR
    bool skipping_ = false;  // the rest of a dropped line is still to come
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovrel::fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Beyond the longest line the link keeps, which the model leaves out.
    if (size == 0 || size > ovrel::ReplyLines::longest_line) return 0;
    const serialMessageType kinds[] = {static_cast<serialMessageType>(data[0] % 17),
                                       static_cast<serialMessageType>(data[0] / 17 % 17)};
    const std::vector<Read> script = ovrel::fuzz::read_script(data + 1, size - 1);

    std::size_t next = 0;   // the next read of the script
    std::size_t reads = 0;  // reads of the exchange under way
    ovrel::NewlineTranslator newlines;
    const ovrel::ReadChunk read_chunk = [&] {
        ovrel::Received received;
        const Read read = next < script.size() ? script[next] : Read{Read::nothing, {}};
        ++next;
        ++reads;
        FUZZ_CHECK(next <= script.size() + 2, "a wait read on after the module fell silent");
        if (read.kind == Read::broken) {
            received.port_failed = true;
        } else if (read.kind == Read::bytes) {
            received.result = serialResponse::ok;
            received.chunk = newlines.translate(ovrel::platform::Bytes(read.data.begin(), read.data.end()));
        } else {
            received.chunk = newlines.release();
        }
        return received;
    };

    ovrel::ReplyLines lines;
    ModelLink model(script);
    for (const serialMessageType expected : kinds) {
        reads = 0;
        // An hour: no scripted wait comes near it, so the result never depends
        // on the machine's speed.
        const ovrel::SerialReply reply = ovrel::read_reply(read_chunk, lines, expected, 3600.0);
        const Outcome want = model.exchange(expected);

        FUZZ_CHECK(reply.first == serialResponse::ok || reply.first == serialResponse::fail, "result is ok or fail");
        FUZZ_CHECK(reply.first == serialResponse::ok || reply.second.empty(), "text only with ok");
        FUZZ_CHECK(reply.first == want.result, "result differs from the model");
        FUZZ_CHECK(reply.second == want.text,
                   "text " + ovrel::fuzz::hex(reply.second) + " but the model says " + ovrel::fuzz::hex(want.text));
        FUZZ_CHECK(reads == want.reads,
                   "the wait made " + std::to_string(reads) + " reads, the model " + std::to_string(want.reads));
        if (reply.first == serialResponse::ok && ovrel::is_data_kind(expected)) {
            FUZZ_CHECK(reply.second.find_first_of("\r\n") == reply.second.size() - 1 && reply.second.back() == '\n',
                       "a data reply is one whole line, ending in its LF");
        }
        if (next > 0 && next <= script.size() && script[next - 1].kind == Read::broken) break;  // the link is dead
    }
    return 0;
}
