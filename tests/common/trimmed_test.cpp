#include "common/trimmed.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrel {
namespace {

// Module replies end with their line terminator and may be padded; typed
// numbers may have blanks around them. Only the ends lose their blanks.
TEST(Trimmed, DropsAsciiBlanksAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"3.1.0\r\n", "3.1.0"},
        {"\r3.1.0\r", "3.1.0"},
        {"  9600 ", "9600"},
        {"a b\tc", "a b\tc"},                        // blanks inside stay
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // a no-break space is not an ASCII blank
        {std::string("x\0", 2), std::string("x\0", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(trimmed_view(c.text), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace ovrel
