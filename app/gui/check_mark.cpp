#include "app/gui/check_mark.h"

#include <wx/defs.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>

#include <string>
#endif

namespace ovrel::gui {

#ifdef __WXGTK3__
namespace {

// The theme's own rule with its PNG alone, for check boxes (not menu items);
// the provider's priority puts it over the theme whatever the selectors there.
constexpr const char* png_check_mark =
    "checkbutton > check:checked { -gtk-icon-source: -gtk-recolor("
    "url(\"resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.symbolic.png\")); }";

bool theme_is_adwaita() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    const bool adwaita = name != nullptr && std::string(name) == "Adwaita";
    g_free(name);
    return adwaita;
}

// The PNG has no double-size twin: on a scaled monitor the SVG stays sharper.
bool every_monitor_unscaled(GdkDisplay* display) {
    for (int n = 0; n < gdk_display_get_n_monitors(display); ++n) {
        if (gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, n)) != 1) return false;
    }
    return true;
}

}  // namespace

void draw_check_mark_from_png() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || !theme_is_adwaita() || !every_monitor_unscaled(gdk_screen_get_display(screen))) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, png_check_mark, -1, nullptr)) {
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(provider);
}
#else
void draw_check_mark_from_png() {}
#endif

}  // namespace ovrel::gui
