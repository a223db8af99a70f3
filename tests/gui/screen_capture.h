#pragma once

// What the X server shows, read back pixel by pixel. The toolkit's own screen
// device context keeps an old copy of the screen on GTK 3, so a test that
// looks at a window after a change must ask the server itself.

#include <wx/image.h>

class wxWindow;

namespace ovrel::gui::test {

// The pixels inside `window`'s screen rectangle; an invalid image when the
// display cannot be read.
wxImage screen_pixels(wxWindow* window);

// Whether both are valid, of one size and alike to the last pixel.
bool same_pixels(const wxImage& a, const wxImage& b);

}  // namespace ovrel::gui::test
