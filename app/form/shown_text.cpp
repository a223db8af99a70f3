/*
 * Turns raw bytes into text a form can show, and back. Both directions recognise an escape through
 * the same test, so what one writes the other reads. Each walks its input once from left to right
 * and never rescans what it has put out.
 */
#include "app/form/shown_text.h"

#include "module_link/utf8.h"

#include <optional>

namespace ovrel::form {

namespace {

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

// The byte that an escape \xHH at `at` stands for, if one starts there.
std::optional<char> escape_at(std::string_view text, std::size_t at) {
    // The length test comes first and keeps the four reads inside the text; a cut-off \x4 at the
    // end stays literal.
    if (at + 4 > text.size() || text[at] != '\\' || text[at + 1] != 'x') return std::nullopt;
    const auto high = hex_value(text[at + 2]);
    const auto low = hex_value(text[at + 3]);
    if (!high || !low) return std::nullopt;
    return static_cast<char>(*high * 16 + *low);
}

void append_escape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

}  // namespace

std::string shown_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, i);
        // Bytes that already spell \x41 lose only their backslash to an escape and show as
        // \x5Cx41. Reading that back gives a backslash, then the plain characters x41.
        if (length == 0 || escape_at(bytes, i)) {
            append_escape(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string typed_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const auto byte = escape_at(text, i)) {
            out += *byte;
            i += 4;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

}  // namespace ovrel::form
