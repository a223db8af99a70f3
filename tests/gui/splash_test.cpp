#include "app/gui/startup_services.h"
#include "gui_test_support.h"
#include "screen_capture.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ovrel::gui::test {
namespace {

// Every row a colour of its own, so that a band drawn at the wrong height,
// or a short last band left out, shows.
wxBitmap striped_picture(int width, int height) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetRGB(x, y, static_cast<unsigned char>(y * 5), static_cast<unsigned char>(255 - y * 3),
                         static_cast<unsigned char>(x % 2 ? 40 : 200));
        }
    }
    return wxBitmap(image);
}

// The top-level window other than `frame`, if there is one.
wxWindow* splash_beside(wxWindow* frame) {
    for (wxWindow* window : wxTopLevelWindows) {
        if (window != frame && !window->IsBeingDeleted()) return window;
    }
    return nullptr;
}

// What the server shows inside `window`'s border.
wxImage client_pixels(wxWindow* window) {
    wxImage whole = screen_pixels(window);
    if (!whole.IsOk()) return whole;
    const wxPoint offset = window->ClientToScreen(wxPoint(0, 0)) - window->GetScreenPosition();
    const wxRect inside(offset, window->GetClientSize());
    if (!wxRect(whole.GetSize()).Contains(inside)) return {};
    return whole.GetSubImage(inside);
}

// The resident pages of the X shared memory this process has attached.
long shared_memory_resident_kib() {
    std::ifstream smaps("/proc/self/smaps");
    long total = 0;
    bool in_shared_memory = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find("/SYSV") != std::string::npos) {
            in_shared_memory = true;
        } else if (line.rfind("Rss:", 0) == 0) {
            if (in_shared_memory) total += std::stol(line.substr(4));
            in_shared_memory = false;
        }
    }
    return total;
}

TEST(Splash, ShowsThePictureWholeThenClosesByItself) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "behind the splash");
    const wxBitmap picture = striped_picture(120, 50);  // 16-row bands and a short last one
    show_splash(frame, picture);
    // The splash deletes itself on its own clock: once gone, it is not read.
    wxWeakRef<wxWindow> splash = splash_beside(frame);
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->GetClientSize(), picture.GetSize());
    const wxImage expected = picture.ConvertToImage();
    EXPECT_TRUE(pump_until([&] { return splash && same_pixels(client_pixels(splash), expected); }))
        << "the splash never showed the picture as it is";
    EXPECT_TRUE(pump_until([&] { return splash_beside(frame) == nullptr; }, std::chrono::seconds(4)))
        << "the splash did not close by itself";
    frame->Destroy();
    pump();
}

// Each test runs in a process of its own (CTest): the shared memory counted
// is what this splash left behind once the window after it has drawn a
// picture of its own (the toolkit lets go of spent shared memory only when it
// next needs some).
TEST(Splash, LeavesNoLargeSharedMemoryBehind) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "behind the splash");
    show_splash(frame, striped_picture(800, 800));
    ASSERT_NE(splash_beside(frame), nullptr);
    ASSERT_TRUE(pump_until([&] { return splash_beside(frame) == nullptr; }, std::chrono::seconds(4)));

    const wxBitmap small = striped_picture(100, 100);
    frame->SetClientSize(small.GetSize());
    frame->Bind(wxEVT_PAINT, [&](wxPaintEvent&) { wxPaintDC(frame).DrawBitmap(small, 0, 0); });
    frame->Show();
    const wxImage expected = small.ConvertToImage();
    ASSERT_TRUE(pump_until([&] { return same_pixels(client_pixels(frame), expected); }));
    EXPECT_LT(shared_memory_resident_kib(), 1024) << "the splash picture's shared memory stayed resident";
    frame->Destroy();
    pump();
}

}  // namespace
}  // namespace ovrel::gui::test
