#pragma once

// An independent UTF-8 reference for the fuzz targets, written from the
// definition of well-formed sequences rather than as a byte state machine:
// a prefix is possible when some completion of it encodes a scalar value in
// the range of its length, and each ill-formed stretch becomes one U+FFFD per
// maximal subpart (the longest possible prefix at that position).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovrel::fuzz {

inline int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Whether s[i, i + m) can begin a well-formed sequence.
inline bool possible_prefix(std::string_view s, std::size_t i, std::size_t m) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const int length = sequence_length(lead);
    if (length == 0 || m > static_cast<std::size_t>(length) || i + m > s.size()) return false;
    for (std::size_t k = 1; k < m; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    std::uint32_t low = lead & (0x7Fu >> length);
    if (length == 1) low = lead;
    std::uint32_t high = low;
    for (int k = 1; k < length; ++k) {
        const std::uint32_t bits = static_cast<std::size_t>(k) < m ? (static_cast<unsigned char>(s[i + k]) & 0x3Fu) : 0;
        low = (low << 6) | bits;
        high = (high << 6) | (static_cast<std::size_t>(k) < m ? bits : 0x3Fu);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    static constexpr std::uint32_t largest[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    low = std::max(low, smallest[length]);
    high = std::min(high, largest[length]);
    if (low > high) return false;
    if (low >= 0xD800 && high <= 0xDFFF) return false;  // only surrogates left
    return true;
}

inline std::u32string reference_decode(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t m = 0;
        while (m < 4 && possible_prefix(s, i, m + 1)) ++m;
        const int length = sequence_length(static_cast<unsigned char>(s[i]));
        if (m > 0 && m == static_cast<std::size_t>(length)) {
            std::uint32_t cp =
                length == 1 ? static_cast<unsigned char>(s[i]) : static_cast<unsigned char>(s[i]) & (0x7Fu >> length);
            for (std::size_t k = 1; k < m; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
            out.push_back(static_cast<char32_t>(cp));
            i += m;
        } else {
            out.push_back(U'\uFFFD');
            i += std::max<std::size_t>(m, 1);
        }
    }
    return out;
}

inline std::string reference_encode(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

inline std::string reference_valid_utf8(std::string_view s) { return reference_encode(reference_decode(s)); }

// Well-formed: decoding finds no ill-formed stretch (and every byte is used).
inline bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const int length = sequence_length(static_cast<unsigned char>(s[i]));
        if (length == 0 || !possible_prefix(s, i, static_cast<std::size_t>(length))) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// Length of the possible but unfinished sequence at the very end of `s`
// (what a decoder of a stream holds back until more bytes come), or 0.
inline std::size_t unfinished_tail(std::string_view s) {
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
        const std::size_t i = s.size() - k;
        const int length = sequence_length(static_cast<unsigned char>(s[i]));
        if (length == 0) continue;  // a continuation byte (or junk): look further back
        return (static_cast<std::size_t>(length) > k && possible_prefix(s, i, k)) ? k : 0;
    }
    return 0;
}

}  // namespace ovrel::fuzz
