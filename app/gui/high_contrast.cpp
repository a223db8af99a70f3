/*
 * Asks the desktop whether a high-contrast theme is on: by theme name under GTK, by a system
 * setting under Windows, and false on other platforms.
 */
#include "app/gui/high_contrast.h"

#include <wx/defs.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>
#endif
#ifdef __WXMSW__
#include <windows.h>
#endif

namespace ovrel::gui {

bool high_contrast_theme() {
#ifdef __WXGTK__
    // GTK_THEME replaces the theme without telling the settings.
    const auto is_high_contrast = [](const char* name) {
        return name != nullptr && std::string_view(name).find("HighContrast") != std::string_view::npos;
    };
    if (is_high_contrast(std::getenv("GTK_THEME"))) return true;
    gchar* name = nullptr;
    // g_object_get hands back a copy of the string, which must be freed with g_free after the
    // test.
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    const bool high = is_high_contrast(name);
    g_free(name);
    return high;
#elif defined(__WXMSW__)
    HIGHCONTRASTW settings{};
    // SystemParametersInfoW needs the structure's size filled in before the call.
    settings.cbSize = sizeof settings;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof settings, &settings, 0) &&
           (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
#else
    return false;
#endif
}

}  // namespace ovrel::gui
