// The link's UTF-8 decoding of module bytes: decode_utf8, encode_utf8,
// to_valid_utf8 and the chunked Utf8StreamDecoder.
//
// Input: byte 0 seeds the cut of the rest into reads (each read 1 to 8 bytes
// long, lengths drawn from a small generator); the rest is the module's bytes.
//
// Checked: decoding equals an independent reference (one U+FFFD per maximal
// ill-formed subpart), the output is always well-formed and never longer in
// characters than the input in bytes, well-formed input comes back unchanged,
// ASCII bytes survive in order, and the stream decoder gives exactly the
// one-shot result however the bytes are cut, holding back at most 3 bytes.

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"
#include "module_link/utf8.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using ovrel::fuzz::hex;
    std::uint32_t cut_seed = data[0] * 2654435761u + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::u32string decoded = ovrel::decode_utf8(bytes);
    const std::string valid = ovrel::to_valid_utf8(bytes);

    FUZZ_CHECK(decoded == ovrel::fuzz::reference_decode(bytes), "decoding differs from the reference: " + hex(bytes));
    FUZZ_CHECK(decoded.size() <= bytes.size(), hex(bytes));
    FUZZ_CHECK(ovrel::fuzz::is_valid_utf8(valid), hex(valid));
    FUZZ_CHECK(valid == ovrel::encode_utf8(decoded), hex(bytes));
    FUZZ_CHECK(ovrel::decode_utf8(valid) == decoded, "re-decoding the output changes it: " + hex(bytes));
    FUZZ_CHECK(ovrel::to_valid_utf8(valid) == valid, hex(bytes));
    if (ovrel::fuzz::is_valid_utf8(bytes)) {
        FUZZ_CHECK(valid == bytes, "well-formed input was changed: " + hex(bytes));
    }
    std::string ascii_in, ascii_out;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x80) ascii_in += c;
    for (const char32_t c : decoded)
        if (c < 0x80) ascii_out += static_cast<char>(c);
    FUZZ_CHECK(ascii_in == ascii_out, "ASCII bytes lost or reordered: " + hex(bytes));

    // The same bytes in reads of 1 to 8 bytes.
    ovrel::Utf8StreamDecoder stream;
    std::string streamed;
    std::size_t at = 0;
    while (at < bytes.size()) {
        cut_seed = cut_seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (cut_seed >> 16) % 8, bytes.size() - at);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const std::string piece = stream.feed(std::span<const std::uint8_t>(p, n));
        FUZZ_CHECK(ovrel::fuzz::is_valid_utf8(piece), hex(piece));
        streamed += piece;
        at += n;
        const std::string_view so_far = std::string_view(bytes).substr(0, at);
        FUZZ_CHECK(stream.held() <= 3, "more than 3 bytes held back");
        FUZZ_CHECK(stream.held() == ovrel::fuzz::unfinished_tail(so_far),
                   "held back bytes differ from the unfinished tail: " + hex(so_far));
    }
    streamed += stream.flush();
    FUZZ_CHECK(stream.held() == 0, "flush left bytes held");
    FUZZ_CHECK(streamed == valid, "streamed " + hex(streamed) + " but one-shot " + hex(valid));
    return 0;
}
