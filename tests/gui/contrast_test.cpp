#include "app/gui/contrast.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrel::gui {
namespace {

struct PublishedRatio {
    const char* name;
    Rgb text;
    Rgb background;
    double ratio;  // to two decimals, as contrast checkers give it
};

// The figures the guidelines' own examples and the common checkers give.
TEST(ContrastRatio, GivesThePublishedFigures) {
    const PublishedRatio cases[] = {
        {"black on white", {0, 0, 0}, {255, 255, 255}, 21.0},
        {"white on white", {255, 255, 255}, {255, 255, 255}, 1.0},
        {"#777777 on white, just short of 4.5", {0x77, 0x77, 0x77}, {255, 255, 255}, 4.48},
        {"#767676 on white, the lightest grey that passes", {0x76, 0x76, 0x76}, {255, 255, 255}, 4.54},
        {"pure red on white", {255, 0, 0}, {255, 255, 255}, 4.0},
        {"pure blue on black, low channels below the linear knee", {0, 0, 255}, {0, 0, 0}, 2.44},
        {"#0a0a0a (the linear part of the curve) on white", {10, 10, 10}, {255, 255, 255}, 19.80},
    };
    for (const PublishedRatio& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(contrast_ratio(c.text, c.background), c.ratio, 0.005);
        // The order of the two colours does not matter.
        EXPECT_DOUBLE_EQ(contrast_ratio(c.text, c.background), contrast_ratio(c.background, c.text));
    }
}

TEST(ContrastRatio, GreyedButtonsTextIsReadable) {
    EXPECT_GE(contrast_ratio(disabled_button_text, disabled_button_background), 4.5);
}

}  // namespace
}  // namespace ovrel::gui
