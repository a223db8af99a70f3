#include "app/gui/accessible_names.h"

#include <wx/defs.h>
#include <wx/stattext.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#if wxUSE_ACCESSIBILITY
#include <wx/access.h>
#endif

namespace ovrel::gui {

wxString name_from_label(const wxString& label_text) {
    wxString name = label_text;
    name.Trim(true).Trim(false);
    while (name.EndsWith(":")) {
        name.RemoveLast();
        name.Trim(true);
    }
    return name;
}

namespace {

#ifdef __WXGTK__
AtkObject* accessible_of(GtkWidget* widget) { return widget ? gtk_widget_get_accessible(widget) : nullptr; }

// The widgets that stand for `control` to a screen reader: the control's own
// and, for an editable combo box, the entry inside it, which takes the focus;
// for a list or a field of several lines (a tree or text view in a scrolled
// window), the view inside, which a reader walks as the table or the text.
template <typename Each>
void for_each_spoken_widget(wxWindow* control, Each each) {
    GtkWidget* widget = control->GetHandle();
    if (!widget) return;
    each(widget);
    if (GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) {
        if (GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget))) each(entry);
    }
    if (GTK_IS_SCROLLED_WINDOW(widget)) {
        GtkWidget* inside = gtk_bin_get_child(GTK_BIN(widget));
        if (inside && (GTK_IS_TREE_VIEW(inside) || GTK_IS_TEXT_VIEW(inside))) each(inside);
    }
}
#endif

#if wxUSE_ACCESSIBILITY
// Gives only the name; everything else (role, value, states) the system's own
// object of the control answers.
class NamedAccessible : public wxAccessible {
public:
    NamedAccessible(wxWindow* control, const wxString& name) : wxAccessible(control), name_(name) {}

    wxAccStatus GetName(int child_id, wxString* name) override {
        if (child_id != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
        *name = name_;
        return wxACC_OK;
    }

private:
    wxString name_;
};
#endif

}  // namespace

void set_accessible_name(wxWindow* control, const wxString& name) {
    if (!control) return;
#ifdef __WXGTK__
    const wxScopedCharBuffer utf8 = name.utf8_str();
    for_each_spoken_widget(control, [&](GtkWidget* widget) {
        if (AtkObject* accessible = accessible_of(widget)) atk_object_set_name(accessible, utf8.data());
    });
#elif wxUSE_ACCESSIBILITY
    control->SetAccessible(new NamedAccessible(control, name));
#else
    (void)name;
#endif
}

void name_by_labels(std::initializer_list<std::pair<wxStaticText*, wxWindow*>> labelled) {
    for (const auto& [label, control] : labelled) {
        if (!label || !control) continue;
        set_accessible_name(control, name_from_label(label->GetLabelText()));
#ifdef __WXGTK__
        // The relation lets a reader go from the label to its field and back.
        AtkObject* label_object = accessible_of(label->GetHandle());
        for_each_spoken_widget(control, [&](GtkWidget* widget) {
            AtkObject* control_object = accessible_of(widget);
            if (!label_object || !control_object) return;
            atk_object_add_relationship(control_object, ATK_RELATION_LABELLED_BY, label_object);
            atk_object_add_relationship(label_object, ATK_RELATION_LABEL_FOR, control_object);
        });
#endif
    }
}

}  // namespace ovrel::gui
