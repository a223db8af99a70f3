// The text of cloud requests built from outside values: the module's serial
// number and MAC address become URL path segments, the installer's e-mail
// address and password become form fields and part of the signed text, and
// the service's certificate material loses its line feeds.
//
// Input (FuzzedDataProvider): texts of any bytes.
//
// Checked: a path segment holds only unreserved characters and %XX escapes,
// can neither add nor climb a segment nor start a query or fragment, and
// percent-decodes to exactly the value; a form body decodes back to exactly
// its pairs in order ('&' and '=' inside them escaped); the signing text is
// the five fields joined with commas, the body field holding no comma of its
// own; the request URL joins base and path with one slash rule; removing line
// feeds keeps every other byte in order.

#include "cloud/wire.h"
#include "fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using ovrel::fuzz::hex;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the encoder writes
}

// Percent-decoding (and '+' as a blank, for forms); empty when the text holds
// anything but unreserved characters, '+' (forms only) and %XX.
std::optional<std::string> decode(const std::string& text, bool form) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else if (form && c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == at)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

void path_segment(const std::string& value) {
    const std::string segment = ovrel::encode_path_segment(value);
    const auto back = decode(segment, false);
    FUZZ_CHECK(back.has_value(), "a path segment holds a reserved character: " + segment);
    FUZZ_CHECK(*back == value, "a path segment does not decode to its value: " + hex(value));
    FUZZ_CHECK(segment != "." && segment != "..", "a path segment that names a directory: " + segment);
}

void form(FuzzedDataProvider& in) {
    ovrel::OrderedMap body;
    const int pairs = in.ConsumeIntegralInRange(0, 4);
    for (int k = 0; k < pairs; ++k) {
        const std::string key = in.ConsumeRandomLengthString(16);
        body.set(key, in.ConsumeRandomLengthString(32));
    }
    const std::string encoded = ovrel::form_encode(body);
    FUZZ_CHECK(encoded.find(',') == std::string::npos, "a comma in the form body: " + encoded);
    ovrel::OrderedMap back;
    if (!encoded.empty()) {
        for (const std::string& pair : split(encoded, '&')) {
            const auto parts = split(pair, '=');
            FUZZ_CHECK(parts.size() == 2, "a pair without exactly one '=': " + pair);
            const auto key = decode(parts[0], true);
            const auto value = decode(parts[1], true);
            FUZZ_CHECK(key && value, "a form field that does not decode: " + pair);
            FUZZ_CHECK(!back.contains(*key), "a key twice in the form body");
            back.set(*key, *value);
        }
    }
    FUZZ_CHECK(back == body, "the form body does not decode to its pairs: " + encoded);

    const std::string method = in.ConsumeBool() ? "POST" : "GET";
    const std::string uri = "/user/login/";
    const auto timestamp = in.ConsumeIntegral<std::int64_t>();
    const std::string secret = in.ConsumeRandomLengthString(40);
    const std::string text = ovrel::signing_text(method, uri, body, timestamp, secret);
    FUZZ_CHECK(text == method + "," + uri + "," + encoded + "," + std::to_string(timestamp) + "," + secret,
               "signing text");
}

void url(FuzzedDataProvider& in) {
    const std::string base = in.ConsumeRandomLengthString(32);
    const std::string uri = in.ConsumeRandomLengthString(32);
    const std::string param = in.ConsumeRandomLengthString(16);
    const std::string got = ovrel::build_request_url(base, uri, param);
    std::string want = base;
    if (!want.empty() && want.back() == '/') want.pop_back();
    if (uri.empty() || uri.front() != '/') want += '/';
    want += uri;
    if (!param.empty()) want += "?" + param;
    FUZZ_CHECK(got == want, "request URL " + got);
}

void line_feeds(const std::string& text) {
    const std::string got = ovrel::remove_line_feeds(text);
    std::string want;
    for (const char c : text)
        if (c != '\n') want += c;
    FUZZ_CHECK(got == want, "line feeds removed wrongly: " + hex(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: path_segment(in.ConsumeRemainingBytesAsString()); break;
    case 1: form(in); break;
    case 2: url(in); break;
    default: line_feeds(in.ConsumeRemainingBytesAsString()); break;
    }
    return 0;
}
