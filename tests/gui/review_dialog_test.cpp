#include "app/gui/review_dialog.h"

#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ovrel::gui::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

const form::Review sample{
    {{"Primary DNS", "8.8.8.8", "10.0.0.9"}, {"Password", "", form::secret_changed}},
    {"Enter Primary monitor IP Address",
     "CID monitoring is on with no Primary Monitor IP: alarms would not be reported"},
};

// A key pressed while the dialog has the keyboard.
void press(wxWindow* window, int key) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
}

std::vector<std::string> static_texts(wxWindow* window) {
    std::vector<std::string> texts;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child)) texts.push_back(label->GetLabel().utf8_string());
    }
    return texts;
}

TEST(ReviewDialogTest, ShowsEachChangeAndTheWarningsBeneath) {
    ReviewDialog dialog(nullptr, sample);
    EXPECT_EQ(dialog.GetTitle(), "Review changes");
    ASSERT_EQ(dialog.changes->GetItemCount(), 2);
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < dialog.changes->GetItemCount(); ++row) {
        rows.push_back({dialog.changes->GetItemText(row, 0).utf8_string(),
                        dialog.changes->GetItemText(row, 1).utf8_string(),
                        dialog.changes->GetItemText(row, 2).utf8_string()});
    }
    EXPECT_THAT(rows,
                ElementsAre(ElementsAre("Primary DNS", "8.8.8.8", "10.0.0.9"), ElementsAre("Password", "", "changed")));
    const std::vector<std::string> texts = static_texts(&dialog);
    EXPECT_THAT(texts, Contains(sample.warnings[0]));
    EXPECT_THAT(texts, Contains(sample.warnings[1]));
    // Beneath the list.
    for (wxWindow* child : dialog.GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        if (label && label->GetLabel() == sample.warnings[0]) {
            EXPECT_GT(label->GetPosition().y, dialog.changes->GetPosition().y + dialog.changes->GetSize().y - 1);
        }
    }
    EXPECT_EQ(dialog.write_button->GetLabel(), "Write to module");
    EXPECT_EQ(dialog.cancel_button->GetLabel(), "Cancel");
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.write_button);
    EXPECT_EQ(dialog.GetAffirmativeId(), dialog.write_button->GetId());

    ReviewDialog quiet(nullptr, {{{"Primary DNS", "8.8.8.8", "10.0.0.9"}}, {}});
    EXPECT_THAT(static_texts(&quiet), Not(Contains("Warnings:")));
}

// Only Write to module, or Enter, lets the save go on; Cancel, Escape and the
// close box end it with nothing written.
TEST(ReviewDialogTest, OnlyWriteOrEnterLetsTheSaveGoOn) {
    const struct {
        const char* name;
        std::function<void(ReviewDialog&)> act;
        bool write;
    } cases[] = {
        {"Write to module", [](ReviewDialog& d) { click(d.write_button); }, true},
        {"Enter", [](ReviewDialog& d) { press(&d, WXK_RETURN); }, true},
        {"Enter on the list", [](ReviewDialog& d) { press(d.changes, WXK_RETURN); }, true},
        {"Cancel", [](ReviewDialog& d) { click(d.cancel_button); }, false},
        {"Escape", [](ReviewDialog& d) { press(&d, WXK_ESCAPE); }, false},
        {"the close box", [](ReviewDialog& d) { close_box(&d); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalDriver<ReviewDialog> driver;
        driver.then(c.act);
        EXPECT_EQ(review_dialog()(sample, nullptr), c.write);
        EXPECT_EQ(driver.handled(), 1);
    }
}

}  // namespace
}  // namespace ovrel::gui::test
