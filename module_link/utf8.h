#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ovrel {

inline constexpr char32_t replacement_character = U'\uFFFD';

// Lenient UTF-8 decoding: every invalid sequence (a stray continuation byte, a
// lead byte that cannot start a character, a lead byte without all of its
// continuation bytes, an overlong form, a surrogate, a value beyond U+10FFFF)
// becomes one U+FFFD per maximal invalid subpart, the usual practice of
// decoders. Never fails.
std::u32string decode_utf8(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

// Bytes as valid UTF-8, invalid sequences replaced as above.
std::string to_valid_utf8(std::string_view bytes);

// The length of the complete, valid UTF-8 sequence that starts at `at`
// (1 to 4), or 0 when the byte there does not start one.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at);

// Decodes bytes that arrive in chunks (reads of a serial port). A character
// whose bytes were split between two reads is joined, not replaced: the
// unfinished sequence at the end of a chunk is held back until the next one.
// Not thread-safe; one per reply.
class Utf8StreamDecoder {
public:
    // The complete characters of what has arrived so far, as valid UTF-8.
    std::string feed(std::span<const std::uint8_t> chunk);
    // The held-back bytes as U+FFFD (empty when nothing is held), for when no
    // more bytes will come.
    std::string flush();
    std::size_t held() const { return held_.size(); }

private:
    std::string held_;  // at most 3 bytes: a valid but unfinished sequence
};

}  // namespace ovrel
