// Decoding the module's bytes as UTF-8, invalid sequences replaced.
#include "module_link/utf8.h"

#include <gtest/gtest.h>

namespace ovrel {
namespace {

// The span only points at the text, so that must outlive it, as the literals here do. A literal
// passed in ends at its first NUL, because the view measures its length that way.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bytes that begin a valid sequence are replaced together, so E2 80 before "x" gives one mark.
// After E0 the byte 80 is not allowed, so E0, 80 and AF give one each.
TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string out;
    };
    // The NUL row states its length, since a string built from a bare literal would stop at the
    // NUL.
    const Case cases[] = {
        {"ascii", "1.2.3\n", U"1.2.3\n"},
        {"two-byte", "\xC3\xA9", U"\u00E9"},
        {"four-byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"stray continuation",
         "a\x80"
         "b",
         U"a\uFFFDb"},
        {"byte never valid", "\xFF\xFE", U"\uFFFD\uFFFD"},
        {"lead byte cut short by ascii", "\xE2\x80x", U"\uFFFDx"},
        {"lead byte at the end", "ab\xC3", U"ab\uFFFD"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"nul stays", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_utf8(c.in), c.out) << c.name;
        EXPECT_EQ(to_valid_utf8(c.in), encode_utf8(c.out)) << c.name;
    }
}

TEST(Utf8Stream, JoinsACharacterSplitBetweenReads) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.feed(bytes("a\xC3")), "a");
    // The first byte of the character is held back, not replaced, because the next read may
    // complete it.
    EXPECT_EQ(decoder.held(), 1u);
    EXPECT_EQ(decoder.feed(bytes("\xA9"
                                 "b")),
              "\xC3\xA9"
              "b");
    EXPECT_EQ(decoder.feed(bytes("\xF0\x9F")), "");
    EXPECT_EQ(decoder.feed(bytes("\x98")), "");
    EXPECT_EQ(decoder.feed(bytes("\x80\n")), "\xF0\x9F\x98\x80\n");
    EXPECT_EQ(decoder.held(), 0u);
    EXPECT_EQ(decoder.flush(), "");
}

// A mark is due once the held bytes can no longer be completed: at the next byte that does not
// fit, or at flush().
TEST(Utf8Stream, ReplacesWhatCannotBecomeACharacter) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.feed(bytes("\xFF")), "\xEF\xBF\xBD");  // never valid: not held back
    EXPECT_EQ(decoder.feed(bytes("\xC3")), "");
    EXPECT_EQ(decoder.feed(bytes("x")), "\xEF\xBF\xBDx");  // the next read did not finish it
    EXPECT_EQ(decoder.feed(bytes("\xE2\x80")), "");
    EXPECT_EQ(decoder.flush(), "\xEF\xBF\xBD");  // no more bytes will come
    EXPECT_EQ(decoder.held(), 0u);
}

}  // namespace
}  // namespace ovrel
