// The module link's reply wait (read_reply) over a scripted sequence of reads:
// any bytes the module sends, cut into reads anywhere.
//
// Input: byte 0 picks the expected kind (modulo 17); the rest is a read script
// (fuzz_check.h: a header byte per read, then its bytes). When the script
// ends the module is silent.
//
// Checked against a model written from the protocol's rules rather than from
// the code: the stream is everything read with its CR LF pairs translated
// wherever the reads cut them (a CR at the end held back until silence); it
// is cut into lines, each ending at an LF or a CR (an LF right after a CR
// belongs to that CR), each line end handed on as one LF; the lines are
// classified one at a time by the reply table, and after a line that is no
// token a command takes only "CERTOK" for a certificate. The result and the
// text must match the model exactly, the text must be the bytes as they came,
// empty unless ok, and the wait must stop reading where the model stops.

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

Outcome model(const std::vector<Read>& script, serialMessageType expected) {
    std::string raw;          // every byte read so far
    std::size_t taken = 0;    // bytes of the translated stream cut into lines
    bool after_cr = false;    // the last line ended at a CR
    bool stray_line = false;  // a line that is no token came, for a command
    for (std::size_t r = 0;; ++r) {
        const Read read = r < script.size() ? script[r] : Read{Read::nothing, {}};
        if (read.kind == Read::broken) return {serialResponse::fail, {}, r + 1};
        // CR LF pairs are joined across reads; a CR that ends the bytes so far
        // is handed on only when silence follows it.
        raw += read.data;
        std::string stream = ovrel::fuzz::crlf_to_lf(raw);
        if (read.kind == Read::bytes && !raw.empty() && raw.back() == '\r') stream.pop_back();
        for (;;) {
            if (after_cr && taken < stream.size()) {
                after_cr = false;
                if (stream[taken] == '\n') ++taken;
            }
            const std::size_t end = stream.find_first_of("\r\n", taken);
            if (end == std::string::npos) break;
            const std::string token = stream.substr(taken, end - taken);
            const std::string line = token + "\n";  // one line end, as it came or not
            after_cr = stream[end] == '\r';
            taken = end + 1;
            const Verdict verdict = table(token, expected);
            if (stray_line && !(verdict == Verdict::ok && expected == serialMessageType::set_cert)) continue;
            if (verdict == Verdict::ok) {
                return {serialResponse::ok, ovrel::is_data_kind(expected) ? line : std::string(), r + 1};
            }
            if (verdict == Verdict::fail) return {serialResponse::fail, {}, r + 1};
            if (verdict == Verdict::more) stray_line = true;
        }
        if (read.kind == Read::nothing) return {serialResponse::fail, {}, r + 1};
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovrel::fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto expected = static_cast<serialMessageType>(data[0] % 17);
    const std::vector<Read> script = ovrel::fuzz::read_script(data + 1, size - 1);

    std::size_t reads = 0;
    ovrel::NewlineTranslator newlines;
    const ovrel::ReadChunk read_chunk = [&] {
        ovrel::Received received;
        const Read read = reads < script.size() ? script[reads] : Read{Read::nothing, {}};
        ++reads;
        FUZZ_CHECK(reads <= script.size() + 1, "the wait read on after the module fell silent");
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

    // An hour: no scripted wait comes near it, so the result never depends on
    // the machine's speed.
    ovrel::ReplyLines lines;
    const ovrel::SerialReply reply = ovrel::read_reply(read_chunk, lines, expected, 3600.0);
    const Outcome want = model(script, expected);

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
    return 0;
}
