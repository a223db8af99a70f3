#pragma once

// Small pieces shared by the window and its dialogs.

#include "app/gui/contrast.h"

#include <wx/button.h>
#include <wx/colour.h>
#include <wx/string.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

class wxFont;
class wxWindow;

namespace ovrel::gui {

// Shows a modal message box and returns once it is dismissed. The window and
// the dialogs take one of these so that tests can record the messages instead
// of answering real boxes.
using MessageFn = std::function<void(const wxString& text, const wxString& caption, long style, wxWindow* parent)>;

// The real thing: a modal wxMessageBox.
MessageFn message_box();

// The caption of the program's messages to the installer.
inline const char* const caption_ksv = "KSV NZ";

// The blue of the buttons, the logo and the icon.
inline wxColour ovrel_blue() { return wxColour(button_blue.red, button_blue.green, button_blue.blue); }

inline wxColour to_colour(Rgb colour) { return wxColour(colour.red, colour.green, colour.blue); }

// Borderless blue button with white text; `font` when given. Under a
// high-contrast theme the theme's own colours instead.
void style_button(wxButton* button, const wxFont* font = nullptr);

// A workflow button (Connect, Save config, Update firmware): blue with white
// text while it can be pressed, and greyed while it cannot, on every platform.
// With its own colours the toolkit draws a disabled button exactly like an
// enabled one, and the installer presses a button that does nothing.
class WorkflowButton : public wxButton {
public:
    WorkflowButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size,
                   const wxFont* font = nullptr);

    static wxColour disabled_background() { return to_colour(disabled_button_background); }
    static wxColour disabled_text() { return to_colour(disabled_button_text); }

protected:
    void DoEnable(bool enable) override;

private:
    void show_as(bool enabled);
};

// A one-line text field into which the installer can type at most `limit`
// characters, while a longer text that the program puts in (ChangeValue,
// SetValue) is kept whole and can still be shortened. The toolkit's own
// SetMaxLength refuses such a text on GTK, which would make a value read from
// the module vanish from the form.
class LimitedTextCtrl : public wxTextCtrl {
public:
    LimitedTextCtrl(wxWindow* parent, unsigned long limit, long style = 0);

protected:
    void DoSetValue(const wxString& value, int flags) override;

private:
    void OnText(wxCommandEvent& event);

    unsigned long limit_;
    wxString accepted_;  // the text before the installer's latest edit
};

// UTF-8 both ways between the controls and the records.
inline std::string to_utf8(const wxString& text) { return std::string(text.utf8_str()); }
inline wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace ovrel::gui
