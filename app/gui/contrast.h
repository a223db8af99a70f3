#pragma once

// The contrast between two colours as the web's accessibility guidelines
// (WCAG 2) measure it, for text against its background: 1 (none) to 21
// (black on white). Body text needs at least 4.5. No toolkit here.

#include <cstdint>

namespace ovrel::gui {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(Rgb colour);

// The lighter colour's luminance plus 0.05 over the darker's plus 0.05; the
// order of the two does not matter.
double contrast_ratio(Rgb first, Rgb second);

// The colours of the workflow buttons (Connect, Save config, Update
// firmware) and of the dialogs' blue buttons. The enabled look is the
// window's blue with white text, as the window has always had it.
inline constexpr Rgb button_blue{51, 153, 255};
inline constexpr Rgb button_text{255, 255, 255};
// The greyed look of a button that cannot be pressed: its text still
// readable against the grey.
inline constexpr Rgb disabled_button_background{214, 214, 214};
inline constexpr Rgb disabled_button_text{88, 88, 88};

}  // namespace ovrel::gui
