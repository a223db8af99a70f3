#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

#include <span>

namespace ovrel::gui {

// The pictures carried in the program as Base64 text, made at build time from
// the committed files pictures/icon.png, pictures/icon-N.png and
// pictures/logo.png (drawn by make_pictures.sh) into pictures_data.cpp in the
// build tree.
extern const char* const ovrelCloudIconString;  // 16 x 16 PNG with a palette
extern const char* const ovrelLogoString;       // 800 x 800 RGB PNG
// The window icon drawn at 32, 48 and more pixels, one PNG each, smallest first.
std::span<const char* const> large_icon_strings();

// The logo drawn at 1600 x 1600 pixels (RGB PNG), for screens scaled to
// 200 %; null in a build that carries none.
const char* large_logo_string();

inline constexpr const char* logo_file = "Logo.png";
inline constexpr const char* icon_file = "icon.gif";  // holds PNG data

struct Pictures {
    // The 16 pixel icon first, then each larger one: a window manager or the
    // taskbar picks the size it shows instead of scaling the small one up.
    wxIconBundle icons;
    // The logo at 800 pixels and, for a scaled screen, at 1600: the toolkit
    // takes the one the screen's scale needs.
    wxBitmapBundle logo;
};

// Writes the logo to "Logo.png" (left in the working directory) and the 16
// pixel icon to "icon.gif" (deleted again), each put in place by a rename, and
// makes the pictures from the bytes the program carries; the larger icons are
// made from memory alone. A working directory that cannot take the files
// (read-only, full) costs a diagnostic line only.
// GUI thread; needs the PNG image handler, which it adds when missing.
Pictures load_pictures();

}  // namespace ovrel::gui
