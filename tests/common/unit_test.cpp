/*
 * Checks which replies a unit accepts as its serial number, and which values a reset puts back.
 */
#include "common/unit.h"

#include <gtest/gtest.h>

TEST(Unit, SerialAcceptsTenCharactersWithEitherLineEndAndRefusesOtherLengths) {
    struct Case {
        const char* reply;
        const char* expected;
    };
    const Case cases[] = {
        {"A123456789\n", "A123456789"},  // CR LF arrived in one read
        {"A123456789\r", "A123456789"},  // CR LF split between two reads
        {"A123456789", "A123456789"},
        {"A123456789\r\r", "A123456789"},
        {"A12345678\n", "previous"},    // 9 characters
        {"A1234567890\n", "previous"},  // 11 characters
        {"", "previous"},
        {"A12345678 9\n", "previous"},
    };
    for (const auto& c : cases) {
        ovrel::Unit unit;
        // A marker shows whether the field was written: nine characters, as in "A12345678", must
        // leave "previous" in place, while ten replace it.
        unit.serial_no = "previous";
        unit.setSerial(c.reply);
        EXPECT_EQ(unit.serial_no, c.expected) << '"' << c.reply << '"';
    }
}

TEST(Unit, ResetEmptiesIdentityAndRestoresType) {
    ovrel::Unit unit;
    EXPECT_EQ(unit.unit_type, "qv-module");
    unit.setMac("00:11:22:33:44:55\n");
    unit.setSerial("A123456789\n");
    // Moved off its starting value first, or a reset that ignored the type would pass too.
    unit.unit_type = "other";
    unit.resetUnit();
    EXPECT_EQ(unit.mac_address, "");
    EXPECT_EQ(unit.serial_no, "");
    EXPECT_EQ(unit.unit_type, "qv-module");
}
