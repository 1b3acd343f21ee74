/*
 * Takes the default screen's root window scale factor, falling back to 1 without a screen or for
 * values below one.
 */
#include "gui/tray/screen_units.hpp"

#include <gdk/gdk.h>

namespace tavro::gui::tray {

int screen_scale()
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) {
        return 1;
    }
    const int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    return scale > 0 ? scale : 1;
}

} // namespace tavro::gui::tray
