#pragma once

// Names for assistive technology. A screen reader says a control's accessible
// name when the control takes the focus; the toolkit gives buttons and check
// boxes with a text of their own a name, but not a field from the label
// beside it (GTK), and only by a guess from the order of the controls
// (Windows). These calls name the controls explicitly, on both.

#include <wx/string.h>

#include <initializer_list>
#include <utility>

class wxStaticText;
class wxWindow;

namespace ovrel::gui {

// The name a label gives the control it stands for: its text without the
// colon and blanks at its end ("Module Firmware: " names "Module Firmware").
wxString name_from_label(const wxString& label_text);

// What a screen reader says for `control`.
void set_accessible_name(wxWindow* control, const wxString& name);

// Each label names the control beside it, and is tied to it as its label.
void name_by_labels(std::initializer_list<std::pair<wxStaticText*, wxWindow*>> labelled);

}  // namespace ovrel::gui
