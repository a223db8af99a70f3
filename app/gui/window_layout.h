#pragma once

// Pieces of the main window's layout that its settings form and its column of
// run controls share.

#include <wx/font.h>

#include <string>
#include <vector>

class wxBoxSizer;
class wxTextEntry;
class wxWindow;

namespace ovrel::gui {

// The default font enlarged by 5 points: the group headings (bold) and the
// three workflow buttons.
wxFont enlarged_font(bool bold);

// An item of a horizontal row of the window: its proportion and alignment.
struct RowItem {
    wxWindow* window;
    int proportion;
    int align = 0;
};

// A horizontal row, each item with a 5-pixel border on all sides.
wxBoxSizer* make_row(const std::vector<RowItem>& items);

// Puts `text` (UTF-8) into a field; an unchanged text costs no redraw.
void show_text(wxTextEntry* field, const std::string& text);

// The module's replies keep their line end; a one-line field that only shows
// the value has no use for it.
std::string without_line_end(std::string text);

}  // namespace ovrel::gui
