#include "app/gui/gui_support.h"
#include "app/gui/high_contrast.h"

#include <wx/frame.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ovrel::gui::test {
namespace {

// A theme chosen for the session by GTK_THEME, as a desktop's accessibility
// settings choose it.
class HighContrastTheme : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GTK_THEME", "HighContrast", 1);  // NOLINT(concurrency-mt-unsafe): the test thread alone
    }
    void TearDown() override {
        unsetenv("GTK_THEME");  // NOLINT(concurrency-mt-unsafe): the test thread alone
        if (frame_) frame_->Destroy();
    }
    wxFrame* frame() {
        if (!frame_) frame_ = new wxFrame(nullptr, wxID_ANY, "high contrast");
        return frame_;
    }

private:
    wxFrame* frame_ = nullptr;
};

TEST_F(HighContrastTheme, IsRecognised) {
    EXPECT_TRUE(high_contrast_theme());
    setenv("GTK_THEME", "Adwaita", 1);  // NOLINT(concurrency-mt-unsafe): the test thread alone
    EXPECT_FALSE(high_contrast_theme());
}

// Enabled and greyed, the buttons take the theme's colours, not the blue or
// the grey of the program.
TEST_F(HighContrastTheme, ButtonsFollowTheTheme) {
    auto* workflow = new WorkflowButton(frame(), wxID_ANY, "&Connect", wxSize(250, 50));
    auto* dialog_button = new wxButton(frame(), wxID_OK);
    style_button(dialog_button);
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "greyed");
        workflow->Enable(enabled);
        for (wxButton* button : {static_cast<wxButton*>(workflow), dialog_button}) {
            EXPECT_FALSE(button->UseBackgroundColour());
            EXPECT_FALSE(button->UseForegroundColour());
        }
    }
    // Without the theme, the program's own look again.
    unsetenv("GTK_THEME");  // NOLINT(concurrency-mt-unsafe): the test thread alone
    workflow->Enable(false);
    EXPECT_EQ(workflow->GetForegroundColour(), WorkflowButton::disabled_text());
    workflow->Enable(true);
    EXPECT_EQ(workflow->GetBackgroundColour(), ovrel_blue());
}

}  // namespace
}  // namespace ovrel::gui::test
