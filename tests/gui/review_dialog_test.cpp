/*
 * Checks the dialog that lists pending changes and warnings before a save. One test inspects the
 * labels, their layout and the default button on a dialog that is never run; the other runs it
 * through review_dialog() and checks which ways of leaving it return true.
 */
#include "app/gui/review_dialog.h"

#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;

// The second change has an empty old value and the secret marker as its new one, which the dialog
// must show as "changed". There are two warnings, so their order is checked as well.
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

std::string text_of(const wxStaticText* label) { return label->GetLabel().utf8_string(); }

TEST(ReviewDialogTest, ShowsEachChangeAndTheWarningsBeneath) {
    ReviewDialog dialog(nullptr, sample);
    EXPECT_EQ(dialog.GetTitle(), "Review changes");
    std::vector<std::vector<std::string>> rows;
    // The three labels of a row are the setting's name, its old value and its new value.
    for (const auto& row : dialog.rows) rows.push_back({text_of(row[0]), text_of(row[1]), text_of(row[2])});
    EXPECT_THAT(rows,
                ElementsAre(ElementsAre("Primary DNS", "8.8.8.8", "10.0.0.9"), ElementsAre("Password", "", "changed")));
    // Each row's columns side by side, the rows one under the other.
    ASSERT_EQ(dialog.rows.size(), 2u);
    EXPECT_LT(dialog.rows[0][0]->GetPosition().x, dialog.rows[0][1]->GetPosition().x);
    EXPECT_LT(dialog.rows[0][1]->GetPosition().x, dialog.rows[0][2]->GetPosition().x);
    EXPECT_LT(dialog.rows[0][0]->GetPosition().y, dialog.rows[1][0]->GetPosition().y);

    std::vector<std::string> warnings;
    for (const wxStaticText* warning : dialog.warnings) warnings.push_back(text_of(warning));
    EXPECT_EQ(warnings, sample.warnings);
    // Beneath the changes.
    ASSERT_FALSE(dialog.warnings.empty());
    EXPECT_GT(dialog.warnings[0]->GetPosition().y, dialog.rows[1][0]->GetPosition().y);

    EXPECT_EQ(dialog.write_button->GetLabel(), "Write to module");
    EXPECT_EQ(dialog.cancel_button->GetLabel(), "Cancel");
    // The default item and the affirmative id must both point at the write button, so that
    // accepting from the keyboard means the same as clicking it.
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.write_button);
    EXPECT_EQ(dialog.GetAffirmativeId(), dialog.write_button->GetId());

    // A review without warnings must still open, and must create no warning labels.
    ReviewDialog quiet(nullptr, {{{"Primary DNS", "8.8.8.8", "10.0.0.9"}}, {}});
    EXPECT_TRUE(quiet.warnings.empty());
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
        {"Enter on a value", [](ReviewDialog& d) { press(d.rows[0][2], WXK_RETURN); }, true},
        {"Cancel", [](ReviewDialog& d) { click(d.cancel_button); }, false},
        {"Escape", [](ReviewDialog& d) { press(&d, WXK_ESCAPE); }, false},
        {"the close box", [](ReviewDialog& d) { close_box(&d); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalDriver<ReviewDialog> driver;
        driver.then(c.act);
        EXPECT_EQ(review_dialog()(sample, nullptr), c.write);
        // Guards the cases expecting false, which would otherwise pass without any dialog having
        // appeared.
        EXPECT_EQ(driver.handled(), 1);
    }
}

}  // namespace
}  // namespace ovrel::gui::test
