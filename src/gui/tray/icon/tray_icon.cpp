#include "gui/tray/icon/tray_icon.hpp"

#include "gui/tray/icon/tray_switch.hpp"

#include <gtk/gtk.h>

namespace tavro::gui {

Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options)
{
    if (!options.image) {
        return fail("Het systeemvakpictogram kon niet worden gemaakt: geen afbeelding");
    }
    // The menu is a GtkMenu whichever back end shows the icon.
    if (!gdk_display_get_default()) {
        return fail("Het systeemvakpictogram kon niet worden gemaakt: geen beeldscherm");
    }
    return std::unique_ptr<TrayIcon>(tray::TraySwitch::create(std::move(options)));
}

} // namespace tavro::gui
