#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace ovrel::gui {

// The pictures carried in the program as Base64 text, made at build time from
// the committed files pictures/icon.png and pictures/logo.png (drawn by
// make_pictures.sh) into pictures_data.cpp in the build tree.
extern const char* const ovrelCloudIconString;  // 16 x 16 PNG with a palette
extern const char* const ovrelLogoString;       // 800 x 800 RGB PNG

inline constexpr const char* logo_file = "Logo.png";
inline constexpr const char* icon_file = "icon.gif";  // holds PNG data

struct Pictures {
    wxIcon icon;
    wxBitmap logo;
};

// Writes the logo to "Logo.png" (left in the working directory) and the icon
// to "icon.gif" (deleted again), each put in place by a rename, and makes both
// pictures from the bytes the program carries. A working directory that
// cannot take the files (read-only, full) costs a diagnostic line only.
// GUI thread; needs the PNG image handler, which it adds when missing.
Pictures load_pictures();

}  // namespace ovrel::gui
