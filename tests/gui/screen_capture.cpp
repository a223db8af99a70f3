/*
 * Copies a window's rectangle from the X server's root window into a wxImage and compares two such
 * images byte by byte. A failed capture gives an invalid image, which same_pixels treats as unlike
 * everything, even another failed one.
 */
#include "tests/gui/screen_capture.h"

#include <wx/gdicmn.h>
#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

namespace ovrel::gui::test {

wxImage screen_pixels(wxWindow* window) {
    const wxRect r = window->GetScreenRect();
    // Declared before the captured image, so the connection is closed last, on every return path.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display || r.width <= 0 || r.height <= 0) return {};
    XImage* raw = XGetImage(display.get(), DefaultRootWindow(display.get()), r.x, r.y, static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!raw) return {};
    const auto destroy = [](XImage* image) { XDestroyImage(image); };  // a macro in Xutil.h
    std::unique_ptr<XImage, decltype(destroy)> shot(raw, destroy);
    wxImage image(r.width, r.height);
    const unsigned long red = shot->red_mask, green = shot->green_mask, blue = shot->blue_mask;
    // The shift that brings each 8-bit channel of a pixel down to bit 0.
    const auto shift = [](unsigned long mask) {
        // For a mask of 0xff0000 the loop runs 16 times and returns 16. A zero mask returns 0
        // instead of looping forever.
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    const int rs = shift(red), gs = shift(green), bs = shift(blue);
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const unsigned long p = XGetPixel(shot.get(), x, y);
            image.SetRGB(x, y, static_cast<unsigned char>((p & red) >> rs),
                         static_cast<unsigned char>((p & green) >> gs), static_cast<unsigned char>((p & blue) >> bs));
        }
    }
    return image;
}

bool same_pixels(const wxImage& a, const wxImage& b) {
    // The size check must come before the comparison, which reads three bytes per pixel from both
    // buffers using only the first image's length.
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

}  // namespace ovrel::gui::test
