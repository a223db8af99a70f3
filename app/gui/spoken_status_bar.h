#pragma once

// The window's status bar, told to screen readers: its text is the bar's
// accessible name, so a reader announces each change of it (GTK draws the
// bar's text itself and tells assistive technology nothing of it; the
// Windows status bar is a native control whose text a reader reads already).

#include <wx/statusbr.h>

namespace ovrel::gui {

class SpokenStatusBar : public wxStatusBar {
public:
    SpokenStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name);

protected:
    // Every change of a field's text comes through here: SetStatusText, and
    // the menus' help texts pushed and popped.
    void DoUpdateStatusText(int number) override;
};

}  // namespace ovrel::gui
