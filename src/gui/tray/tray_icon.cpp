// Placeholder until the tray back ends are built.
#include "gui/tray/tray_icon.hpp"

namespace tavro::gui {

Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconOptions)
{
    return fail("geen tray beschikbaar");
}

} // namespace tavro::gui
