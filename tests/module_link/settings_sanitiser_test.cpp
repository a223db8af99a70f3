// The host-name test of a receiver address. It works on characters of UTF-8
// text: a guillemet or a curly quotation mark is one character, as is a
// no-break space (which is white space).
#include "module_link/settings_sanitiser.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ovrel {
namespace {

using sanitiser::matches_host_name;

TEST(HostName, KeepsAndEmptiesTheTableOfExamples) {
    for (const char* kept : {"abc", "a.b", "www", "10.0.0.5", "1.23", "rx-1", "a,b", "abc def"}) {
        EXPECT_TRUE(matches_host_name(kept)) << kept;
    }
    for (const char* emptied : {"", "a", "ab", "1.2", "123.4", "-abc", "1abc", "_abc", "ab c"}) {
        EXPECT_FALSE(matches_host_name(emptied)) << emptied;
    }
}

TEST(HostName, GuillemetsAndCurlyQuotesCannotEndIt) {
    struct Case {
        const char* text;
        bool kept;
    };
    const Case cases[] = {
        {"ab\u00AB", false},                           // «
        {"ab\u00BB", false},                           // »
        {"ab\u201C", false},                           // “
        {"ab\u201D", false},                           // ”
        {"ab\u2018", false},                           // ‘
        {"ab\u2019", false},                           // ’
        {"a\u00ABb", true},                            // inside, they are ordinary characters
        {"a\u201Cb\u201D", true}, {"ab\u00E9", true},  // é is an ordinary final character
        {"ab\u20AC", true},                            // so is €
        {"ab\u0098", true},                            // a character whose bytes (C2 98) are also bytes of « and ‘
        {"ab\u00A0", false},                           // no-break space is white space
        {"a\u00A0bc", false},                          // ...and so ends a run
        {"ab\u3000", false},                           // ideographic space
        {"ab\xFF", true},                              // an invalid byte reads as U+FFFD, an ordinary character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_host_name(c.text), c.kept) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(HostName, PrefixesPiecesAndBracketedGroups) {
    struct Case {
        const char* text;
        bool kept;
    };
    const Case cases[] = {
        {"http://x", true},
        {"HTTPS://rx.example.com/path", true},
        {"www.example.com", true},
        {"WWW", true},
        {"1.ab", true},          // digits and a dot
        {"1234.5", false},       // more than three digits before the dot, and no letter to start with
        {"9a.bc/xy", true},      // domain, dot, two to four letters, slash
        {"9a.bcdef/xy", false},  // five letters are too many
        {"ab.", false},          // a full stop cannot end it
        {"ab!", false},
        {"ab?", false},
        {"ab)", false},
        {"ab<", false},
        {"ab(c)", true},    // a bracketed group as the final piece
        {"ab((c))", true},  // holding a group of one run
        {"ab(c", false},
        {"a(b)", false},  // the group would be the only piece
        {"a(b)c", true},
        {"ab(c d)", false},  // no white space in a group
        {"ab()", true},
        {"abc(", true},  // matched from the start only: "abc" is enough
        {"abc def", true},
        {".abc", false},       // no word boundary in front
        {"\u00E9abc", false},  // no prefix starts with a letter outside ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_host_name(c.text), c.kept) << c.text;
    }
}

TEST(HostName, LongHostileFieldsAreCheckedInLinearTime) {
    // A backtracking engine takes quadratic time or worse on these.
    const std::string fields[] = {
        "ab" + std::string(200000, '.'),
        "a" + std::string(100000, '('),
        "ab" + std::string(50000, 'b') + std::string(50000, '(') + "!",
        [] {
            std::string s = "a";
            for (int i = 0; i < 40000; ++i) s += "b(c)(";
            return s;
        }(),
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& field : fields) {
        matches_host_name(field);
    }
    EXPECT_FALSE(matches_host_name(fields[0]));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(WholeField, OneFinalLineFeedIsForgivenAndStays) {
    using sanitiser::whole_field_of;
    EXPECT_TRUE(whole_field_of("12", sanitiser::is_digit_or_space));
    EXPECT_TRUE(whole_field_of("12\n", sanitiser::is_digit_or_space));
    EXPECT_TRUE(whole_field_of("1\n", sanitiser::is_format_digit));
    EXPECT_FALSE(whole_field_of("1\n\n", sanitiser::is_format_digit));
    EXPECT_FALSE(whole_field_of("\n", sanitiser::is_format_digit));
    EXPECT_FALSE(whole_field_of("", sanitiser::is_digit_or_space));
    EXPECT_TRUE(whole_field_of(" \t", sanitiser::is_digit_or_space));
    EXPECT_FALSE(whole_field_of("\xD9\xA3", sanitiser::is_digit_or_space));  // Arabic-Indic three
    EXPECT_EQ(sanitiser::trim_white_space("\u00A0 ab1\r\n"), "ab1");
}

}  // namespace
}  // namespace ovrel
