#include "app/gui/check_mark.h"
#include "gui_test_support.h"
#include "screen_capture.h"

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ovrel::gui::test {
namespace {

// The white of the mark inside a ticked box.
long white_pixels(const wxImage& image) {
    long count = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetRed(x, y) > 240 && image.GetGreen(x, y) > 240 && image.GetBlue(x, y) > 240) ++count;
        }
    }
    return count;
}

// Whether this process has the SVG renderer loaded.
bool svg_renderer_loaded() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("librsvg") != std::string::npos) return true;
    }
    return false;
}

// A frame on black with one ticked box, shown.
wxCheckBox* show_ticked_box(wxFrame* frame) {
    frame->SetBackgroundColour(*wxBLACK);  // nothing white around the box
    auto* ticked = new wxCheckBox(frame, wxID_ANY, wxString());
    ticked->SetValue(true);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(ticked, 0, wxALL, 10);
    frame->SetSizerAndFit(row);
    frame->Show();
    return ticked;
}

// Each test runs in a process of its own (CTest), so the first ticked box
// drawn is this one.
TEST(CheckMark, TickedBoxIsDrawnWithoutTheSvgRenderer) {
    if (svg_renderer_loaded()) GTEST_SKIP() << "an earlier test in this process drew an SVG";
    draw_check_mark_from_png();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "check mark");
    wxCheckBox* ticked = show_ticked_box(frame);
    EXPECT_TRUE(pump_until([&] {
        const wxImage pixels = screen_pixels(ticked);
        return pixels.IsOk() && white_pixels(pixels) > 5;
    })) << "the ticked box never showed its mark";
    EXPECT_FALSE(svg_renderer_loaded()) << "the mark was drawn from the SVG";
    frame->Destroy();
    pump();
}

// A ticked box looks the same whichever picture of the mark the theme draws:
// a wrong picture, or none found, shows as a box without its mark.
TEST(CheckMark, TickedBoxLooksTheSameDrawnFromThePng) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "check mark");
    wxCheckBox* ticked = show_ticked_box(frame);
    wxImage before;
    ASSERT_TRUE(pump_until([&] {
        before = screen_pixels(ticked);
        return before.IsOk() && white_pixels(before) > 5;
    })) << "the ticked box never showed its mark";

    draw_check_mark_from_png();
    ticked->Refresh();
    wxImage after;
    // The toolkit restyles and repaints on its own clock.
    pump_until(
        [&] {
            after = screen_pixels(ticked);
            return same_pixels(after, before);
        },
        std::chrono::seconds(2));
    ASSERT_TRUE(after.IsOk());
    ASSERT_EQ(after.GetSize(), before.GetSize());
    EXPECT_EQ(white_pixels(after), white_pixels(before));
    EXPECT_TRUE(same_pixels(after, before)) << "the mark drawn from the PNG differs from the theme's";
    frame->Destroy();
    pump();
}

}  // namespace
}  // namespace ovrel::gui::test
