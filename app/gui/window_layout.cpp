/*
 * Small helpers for building a window and refreshing its fields: an enlarged system font, a
 * horizontal sizer row and two text functions. They keep no state of their own.
 */
#include "app/gui/window_layout.h"

#include "app/gui/gui_support.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textentry.h>

namespace ovrel::gui {

wxFont enlarged_font(bool bold) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(font.GetPointSize() + 5);
    if (bold) font.MakeBold();
    return font;
}

wxBoxSizer* make_row(const std::vector<RowItem>& items) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& item : items) row->Add(item.window, item.proportion, wxALL | item.align, 5);
    return row;
}

void show_text(wxTextEntry* field, const std::string& text) {
    const wxString value = from_utf8(text);
    // ChangeValue, unlike SetValue, sends no text event, so the field's handlers do not take this
    // for typing.
    if (field->GetValue() != value) field->ChangeValue(value);
}

std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace ovrel::gui
