#include "module_link/utf8.h"

namespace ovrel {

namespace {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes `bytes` into `out`. With `hold_unfinished`, a valid but unfinished
// sequence at the very end is not decoded; the return value is where it starts
// (bytes.size() when there is none).
std::size_t decode_into(std::string_view bytes, std::u32string& out, bool hold_unfinished) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need;
        char32_t cp;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;  // no overlong forms
            if (b == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
        } else {
            out.push_back(replacement_character);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            const auto c = static_cast<std::uint8_t>(bytes[j]);
            if (c < lo || c > hi) {
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        if (got == need) {
            out.push_back(cp);
        } else if (j == n && hold_unfinished) {
            return i;
        } else {
            out.push_back(replacement_character);
        }
        i = j;
    }
    return n;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    decode_into(bytes, out, false);
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = replacement_character;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::string to_valid_utf8(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }

std::size_t valid_sequence_length(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return 0;
    std::u32string decoded;
    // Decoding up to 4 bytes alone tells whether the first character is
    // whole: an invalid or unfinished one comes out as U+FFFD, which as a
    // decoded character is 3 bytes long in the input.
    const std::string_view head = bytes.substr(at, 4);
    decode_into(head, decoded, false);
    const char32_t first = decoded.front();
    if (first == replacement_character) {
        return head.substr(0, 3) == "\xEF\xBF\xBD" ? 3 : 0;
    }
    return first < 0x80 ? 1 : first < 0x800 ? 2 : first < 0x10000 ? 3 : 4;
}

std::string Utf8StreamDecoder::feed(std::span<const std::uint8_t> chunk) {
    held_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    std::u32string decoded;
    const std::size_t held_from = decode_into(held_, decoded, true);
    held_.erase(0, held_from);
    return encode_utf8(decoded);
}

std::string Utf8StreamDecoder::flush() {
    if (held_.empty()) {
        return {};
    }
    held_.clear();
    // A valid but unfinished sequence is one maximal invalid subpart.
    return encode_utf8(std::u32string(1, replacement_character));
}

}  // namespace ovrel
