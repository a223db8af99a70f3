#pragma once

// Whether the desktop runs a high-contrast theme, in which the program's own
// colours give way to the theme's.

namespace ovrel::gui {

bool high_contrast_theme();

}  // namespace ovrel::gui
