#include "app/gui/spoken_status_bar.h"

#include "app/gui/accessible_names.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace ovrel::gui {

SpokenStatusBar::SpokenStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxStatusBar(parent, id, style, name) {
#ifdef __WXGTK__
    // A plain drawing area to GTK: the role tells a reader what it hears.
    if (GtkWidget* widget = GetHandle()) atk_object_set_role(gtk_widget_get_accessible(widget), ATK_ROLE_STATUSBAR);
#endif
}

void SpokenStatusBar::DoUpdateStatusText(int number) {
    wxStatusBar::DoUpdateStatusText(number);
#ifdef __WXGTK__
    // A changed name is announced (the accessible-name change event); the
    // first field is the one the window writes to.
    if (number == 0) set_accessible_name(this, GetStatusText(0));
#endif
}

}  // namespace ovrel::gui
