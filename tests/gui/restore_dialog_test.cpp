/*
 * Checks the dialog that offers earlier settings to restore: what it lists, which row starts out
 * chosen, and what each way of leaving it returns. The first test builds the dialog without
 * running it and sends it events directly. The second goes through the function from
 * restore_dialog(), with a step queued on the modal driver to end each run.
 */
#include "app/gui/restore_dialog.h"

#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/dataview.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;

// Newest first. The ids 9 and 4 differ from the row numbers 0 and 1, so code returning a row
// number instead of an id would fail. The last number is the count of differing settings, and 0 is
// shown as "none".
const std::vector<form::RestoreRow> sample{
    {9, "2026-12-19T20:33:57Z", "read-out", "QV-2.5.0", 0},
    {4, "2026-12-18T08:00:00Z", "before update", "QV-2.4.1", 3},
};

std::vector<std::string> row_texts(wxDataViewListCtrl* list, unsigned row) {
    std::vector<std::string> texts;
    for (unsigned column = 0; column < list->GetColumnCount(); ++column) {
        texts.push_back(list->GetTextValue(row, column).utf8_string());
    }
    return texts;
}

// As a click on the row: the selection and its event.
void select(wxDataViewListCtrl* list, int row) {
    // The selection is changed first because the handler may read it. The event is then sent by
    // hand, so the test does not rely on SelectRow to raise one.
    list->SelectRow(row);
    wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, list, list->RowToItem(row));
    list->ProcessWindowEvent(changed);
}

TEST(RestoreDialogTest, ListsTheRowsWithTheNewestChosen) {
    RestoreDialog dialog(nullptr, sample, "QV24000123");
    EXPECT_EQ(dialog.GetTitle(), "Restore settings");
    // The counts are asserted because the lines below index rows and columns directly.
    ASSERT_EQ(dialog.list->GetItemCount(), 2);
    ASSERT_EQ(dialog.list->GetColumnCount(), 4u);
    EXPECT_EQ(dialog.list->GetColumn(3)->GetTitle(), "Settings that differ");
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
        // These are the toolkit's default names, so a control still carrying one was never given a
        // name of its own.
        EXPECT_NE(control->GetName(), "dataviewCtrl");
        EXPECT_NE(control->GetName(), "button");
    }
    // Nothing chosen, nothing to fill the form with.
    dialog.list->UnselectAll();
    // An event with an empty item stands for a selection that has become empty.
    wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, dialog.list, wxDataViewItem());
    dialog.list->ProcessWindowEvent(changed);
    EXPECT_EQ(dialog.chosen(), std::nullopt);
    EXPECT_FALSE(dialog.fill_button->IsEnabled());
}

TEST(RestoreDialogTest, FillOrADoubleClickGivesTheRowCancelGivesNothing) {
    const struct {
        const char* name;
        std::function<void(RestoreDialog&)> act;
        // The id expected back, or nothing when the dialog is left without a choice.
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
             // wxWidgets sends this event for a double click on a row; no button is pressed in
             // this case.
             wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, d.list, d.list->RowToItem(1));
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
        // Proves that the dialog really came up. Without it, the cases expecting nothing would
        // pass even if no dialog had been shown.
        EXPECT_EQ(driver.handled(), 1);
    }
}

}  // namespace
}  // namespace ovrel::gui::test
