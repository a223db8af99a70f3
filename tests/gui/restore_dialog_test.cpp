#include "app/gui/restore_dialog.h"

#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/listctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;

const std::vector<form::RestoreRow> sample{
    {9, "2026-12-19T20:33:57Z", "read-out", "QV-2.5.0", 0},
    {4, "2026-12-18T08:00:00Z", "before update", "QV-2.4.1", 3},
};

std::vector<std::string> row_texts(wxListCtrl* list, long item) {
    std::vector<std::string> texts;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        texts.push_back(list->GetItemText(item, column).utf8_string());
    }
    return texts;
}

void select(wxListCtrl* list, long item) { list->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }

TEST(RestoreDialogTest, ListsTheRowsWithTheNewestChosen) {
    RestoreDialog dialog(nullptr, sample, "QV24000123");
    EXPECT_EQ(dialog.GetTitle(), "Restore settings");
    ASSERT_EQ(dialog.list->GetItemCount(), 2);
    ASSERT_EQ(dialog.list->GetColumnCount(), 4);
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    dialog.list->GetColumn(3, heading);
    EXPECT_EQ(heading.GetText(), "Settings that differ");
    EXPECT_THAT(row_texts(dialog.list, 0), ElementsAre("2026-12-19T20:33:57Z", "read-out", "QV-2.5.0", "none"));
    EXPECT_THAT(row_texts(dialog.list, 1), ElementsAre("2026-12-18T08:00:00Z", "before update", "QV-2.4.1", "3"));
    EXPECT_EQ(dialog.chosen(), 9);
    EXPECT_TRUE(dialog.fill_button->IsEnabled());
    select(dialog.list, 1);
    EXPECT_EQ(dialog.chosen(), 4);
    // Every control named, for a screen reader and for scripts that drive the window.
    for (wxWindow* control : {static_cast<wxWindow*>(dialog.list), static_cast<wxWindow*>(dialog.fill_button),
                              static_cast<wxWindow*>(dialog.cancel_button)}) {
        EXPECT_FALSE(control->GetName().empty());
        EXPECT_NE(control->GetName(), "listCtrl");
        EXPECT_NE(control->GetName(), "button");
    }
    // Nothing chosen, nothing to fill the form with.
    dialog.list->SetItemState(1, 0, wxLIST_STATE_SELECTED);
    EXPECT_EQ(dialog.chosen(), std::nullopt);
    EXPECT_FALSE(dialog.fill_button->IsEnabled());
}

TEST(RestoreDialogTest, FillOrADoubleClickGivesTheRowCancelGivesNothing) {
    const struct {
        const char* name;
        std::function<void(RestoreDialog&)> act;
        std::optional<std::int64_t> chosen;
    } cases[] = {
        {"Fill the form on the newest", [](RestoreDialog& d) { click(d.fill_button); }, 9},
        {"Fill the form on another row",
         [](RestoreDialog& d) {
             select(d.list, 1);
             click(d.fill_button);
         },
         4},
        {"a row activated",
         [](RestoreDialog& d) {
             select(d.list, 1);
             wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, d.list->GetId());
             activated.SetEventObject(d.list);
             d.list->ProcessWindowEvent(activated);
         },
         4},
        {"Cancel", [](RestoreDialog& d) { click(d.cancel_button); }, std::nullopt},
        {"the close box", [](RestoreDialog& d) { close_box(&d); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalDriver<RestoreDialog> driver;
        driver.then(c.act);
        EXPECT_EQ(restore_dialog()(sample, "QV24000123", nullptr), c.chosen);
        EXPECT_EQ(driver.handled(), 1);
    }
}

}  // namespace
}  // namespace ovrel::gui::test
