/*
 * Turns each colour's channels into linear light, weights them into one luminance and divides the
 * lighter by the darker.
 */
#include "app/gui/contrast.h"

#include <algorithm>
#include <cmath>

namespace ovrel::gui {

namespace {

// One sRGB channel (0 to 255) as linear light, 0 to 1.
double linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(Rgb colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double contrast_ratio(Rgb first, Rgb second) {
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace ovrel::gui
