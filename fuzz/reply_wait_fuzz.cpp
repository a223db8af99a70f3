// The module link's reply wait (read_reply) over a scripted sequence of reads:
// any bytes the module sends, cut into reads anywhere.
//
// Input: byte 0 picks the expected kind (modulo 17); the rest is a read script
// (fuzz_check.h: a header byte per read, then its bytes). When the script
// ends the module is silent.
//
// Checked against a model written from the protocol's rules rather than from
// the code: the buffer is the whole stream with its CR LF pairs translated
// wherever the reads cut them (a CR at the end held back until silence),
// decoded at once by the reference decoder (the unfinished character at the
// end held back), classified by the reply table. The result and the text must match the model exactly, the text
// must be valid UTF-8 and empty unless ok, and the wait must stop reading
// where the model stops.

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"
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

// The reply table, from the protocol's rules.
Verdict table(const std::string& buffer, serialMessageType expected, bool& data) {
    using K = serialMessageType;
    data = false;
    if (buffer.find_first_of("\r\n") == std::string::npos) return Verdict::more;
    auto own = [](bool mine) { return mine ? Verdict::ok : Verdict::skip; };
    if (buffer == "OK\n" || buffer == "CONNOK\n") return expected == K::connect ? Verdict::ok : Verdict::fail;
    if (buffer == "POLL\n") return own(expected == K::poll);
    if (buffer == "SETOK\n") return own(expected == K::set_net || expected == K::set_mon);
    if (buffer.find("CERTOK\n") != std::string::npos) return own(expected == K::set_cert);
    if (buffer == "KEYOK\n") return own(expected == K::set_key);
    if (buffer == "MACOK\n") return own(expected == K::set_mac);
    if (buffer == "SEROK\n") return own(expected == K::set_serial);
    if (buffer == "BOOT\n") return own(expected == K::boot);
    if (ovrel::is_data_kind(expected)) {
        data = true;
        return Verdict::ok;
    }
    return Verdict::more;
}

struct Outcome {
    serialResponse result;
    std::string text;
    std::size_t reads;  // reads made before the wait ended
};

Outcome model(const std::vector<Read>& script, serialMessageType expected) {
    std::string raw;             // every byte read so far
    std::string stream;          // what of it has been handed on, newlines translated
    std::size_t decoded_to = 0;  // bytes of `stream` decoded into `decoded`
    std::string decoded;         // the stream decoded, less its unfinished tail
    std::size_t cleared_at = 0;  // decoded length at the last skip
    for (std::size_t r = 0;; ++r) {
        const Read read = r < script.size() ? script[r] : Read{Read::nothing, {}};
        if (read.kind == Read::broken) return {serialResponse::fail, {}, r + 1};
        // CR LF pairs are joined across reads; a CR that ends the bytes so far
        // is handed on only when silence follows it.
        raw += read.data;
        stream = ovrel::fuzz::crlf_to_lf(raw);
        if (read.kind == Read::bytes && !raw.empty() && raw.back() == '\r') stream.pop_back();
        const std::size_t held = ovrel::fuzz::unfinished_tail(stream);
        // Decoding the whole stream at once, done in steps: every step ends
        // where a character starts (before an unfinished tail, whose lead byte
        // always starts one, or at the end), so the steps join exactly.
        decoded += ovrel::fuzz::reference_valid_utf8(
            std::string_view(stream).substr(decoded_to, stream.size() - held - decoded_to));
        decoded_to = stream.size() - held;
        const std::string buffer = decoded.substr(cleared_at);
        bool data = false;
        switch (table(buffer, expected, data)) {
        case Verdict::ok: {
            std::string text;
            if (data) text = buffer + (held ? "\xEF\xBF\xBD" : "");
            return {serialResponse::ok, text, r + 1};
        }
        case Verdict::fail: return {serialResponse::fail, {}, r + 1};
        case Verdict::skip: cleared_at = decoded.size(); break;
        case Verdict::more: break;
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
    const ovrel::SerialReply reply = ovrel::read_reply(read_chunk, expected, 3600.0);
    const Outcome want = model(script, expected);

    FUZZ_CHECK(reply.first == serialResponse::ok || reply.first == serialResponse::fail, "result is ok or fail");
    FUZZ_CHECK(reply.first == serialResponse::ok || reply.second.empty(), "text only with ok");
    FUZZ_CHECK(ovrel::fuzz::is_valid_utf8(reply.second), ovrel::fuzz::hex(reply.second));
    FUZZ_CHECK(reply.first == want.result, "result differs from the model");
    FUZZ_CHECK(reply.second == want.text,
               "text " + ovrel::fuzz::hex(reply.second) + " but the model says " + ovrel::fuzz::hex(want.text));
    FUZZ_CHECK(reads == want.reads,
               "the wait made " + std::to_string(reads) + " reads, the model " + std::to_string(want.reads));
    if (reply.first == serialResponse::ok && ovrel::is_data_kind(expected)) {
        FUZZ_CHECK(reply.second.find_first_of("\r\n") != std::string::npos, "a data reply holds its line end");
    }
    return 0;
}
