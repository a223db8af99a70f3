/*
 * Reads names and relations from the accessibility objects GTK gives a screen reader, to check
 * that fields, lists and the status bar say what they are. A test builds controls in the fixture's
 * frame, has the program name them, and reads the result back through the helpers at the top. Some
 * controls are wrapped in an outer widget, so the tests also step down to the inner child that
 * takes the keyboard or holds the content.
 */
#include "app/gui/accessible_names.h"
#include "app/gui/spoken_status_bar.h"

#include <wx/combobox.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <string>

namespace ovrel::gui::test {
namespace {

// The object belongs to its widget: callers hold no reference, do not release it, and must not use
// it once the widget is gone.
AtkObject* accessible(GtkWidget* widget) { return gtk_widget_get_accessible(widget); }
AtkObject* accessible(wxWindow* window) { return accessible(window->GetHandle()); }

std::string spoken_name(AtkObject* object) {
    const char* name = atk_object_get_name(object);
    // ATK gives null for an object without a name, and a std::string must not be built from null.
    return name ? name : "";
}

bool labelled_by(AtkObject* control, AtkObject* label) {
    // This call hands over a reference of its own. The relation and its targets belong to the set,
    // so it is released only after the search below is finished.
    AtkRelationSet* relations = atk_object_ref_relation_set(control);
    AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    // The search compares pointers, so the label has to be the very object in the relation;
    // another label with the same text does not count.
    const bool found = relation != nullptr && atk_relation_get_target(relation) != nullptr &&
                       g_ptr_array_find(atk_relation_get_target(relation), label, nullptr);
    g_object_unref(relations);
    return found;
}

TEST(NameFromLabel, DropsTheColonAndBlanksAtTheEnd) {
    // "Time : :" needs colons and blanks taken off in turn until neither is left; dropping one
    // colon and then the blanks would leave "Time :". "  Hours  " shows that blanks in front go
    // too.
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"Module Firmware: ", "Module Firmware"},
        {"Port", "Port"},
        {"Warnings:", "Warnings"},
        {"Time : :", "Time"},
        {"  Hours  ", "Hours"},
        {"Ratio 1:2", "Ratio 1:2"},  // a colon inside stays
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(name_from_label(c.label), c.name);
    }
}

class AccessibleNames : public ::testing::Test {
protected:
    // The frame owns the controls put in it, so the tests delete none of them.
    void TearDown() override { frame->Destroy(); }
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "names");
};

// A field is named by its label and points at it; an editable list's entry,
// which takes the keyboard, is named too.
TEST_F(AccessibleNames, LabelsNameTheirFields) {
    auto* label = new wxStaticText(frame, wxID_ANY, "Latest Firmware: ");
    auto* field = new wxTextCtrl(frame, wxID_ANY);
    auto* list_label = new wxStaticText(frame, wxID_ANY, "Reporting format");
    const wxString names[] = {"CSV IP"};
    auto* list = new wxComboBox(frame, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 1, names);
    name_by_labels({{label, field}, {list_label, list}});

    EXPECT_EQ(spoken_name(accessible(field)), "Latest Firmware");
    EXPECT_TRUE(labelled_by(accessible(field), accessible(label)));
    EXPECT_EQ(spoken_name(accessible(list)), "Reporting format");
    // Without wxCB_READONLY the combo box holds an entry as its child, a widget with an accessible
    // object separate from the box's.
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(list->GetHandle()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(spoken_name(accessible(entry)), "Reporting format");
    EXPECT_TRUE(labelled_by(accessible(entry), accessible(list_label)));
}

// A list and a field of several lines are views in a scrolled window: the
// view inside, which a reader walks as the table or the text, carries the
// name and the label.
TEST_F(AccessibleNames, ViewsInsideScrolledWindowsAreNamed) {
    auto* list = new wxDataViewListCtrl(frame, wxID_ANY);
    list->AppendTextColumn("Taken (UTC)");
    // The list has no label beside it, so it is given its name directly and no labelled-by
    // relation is checked.
    set_accessible_name(list, "Snapshots, newest first");
    auto* label = new wxStaticText(frame, wxID_ANY, "Detail of the record:");
    auto* detail = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    name_by_labels({{label, detail}});

    GtkWidget* table = gtk_bin_get_child(GTK_BIN(list->GetHandle()));
    // Makes sure the name is read from the tree view itself and not from some other child of the
    // scrolled window.
    ASSERT_TRUE(table != nullptr && GTK_IS_TREE_VIEW(table));
    EXPECT_EQ(spoken_name(accessible(table)), "Snapshots, newest first");
    GtkWidget* text = gtk_bin_get_child(GTK_BIN(detail->GetHandle()));
    ASSERT_TRUE(text != nullptr && GTK_IS_TEXT_VIEW(text));
    EXPECT_EQ(spoken_name(accessible(text)), "Detail of the record");
    EXPECT_TRUE(labelled_by(accessible(text), accessible(label)));
}

// Whatever changes the status text, a reader is told: set, pushed (a menu's
// help text) and popped again.
TEST_F(AccessibleNames, StatusBarTellsItsText) {
    auto* bar = new SpokenStatusBar(frame, wxID_ANY, 0, "status");
    frame->SetStatusBar(bar);
    EXPECT_EQ(atk_object_get_role(accessible(bar)), ATK_ROLE_STATUSBAR);
    bar->SetStatusText("Logged in as Erin Example");
    EXPECT_EQ(spoken_name(accessible(bar)), "Logged in as Erin Example");
    // Pushing keeps the login text on the bar's stack; the pop below must bring back both that
    // text and its spoken name.
    bar->PushStatusText("Serial port settings");
    EXPECT_EQ(spoken_name(accessible(bar)), "Serial port settings");
    bar->PopStatusText();
    EXPECT_EQ(spoken_name(accessible(bar)), "Logged in as Erin Example");
}

}  // namespace
}  // namespace ovrel::gui::test
