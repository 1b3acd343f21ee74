/*
 * The switch is built first so that XEmbedTray::create can take its look, menu and handlers. A
 * failure from that call becomes the switch's own failure.
 */
#include "gui/tray/tray_switch.hpp"

namespace tavro::gui::tray {

Result<std::unique_ptr<TraySwitch>> TraySwitch::create(TrayIconOptions options)
{
    std::unique_ptr<TraySwitch> tray(new TraySwitch(std::move(options)));
    auto xembed = XEmbedTray::create(tray->look_, tray->menu_, tray->handlers_);
    if (!xembed) {
        return fail(std::move(xembed.error()));
    }
    tray->xembed_ = std::move(*xembed);
    return tray;
}

// menu_ is built from items_ and handlers_, which the member order constructs before it.
TraySwitch::TraySwitch(TrayIconOptions options)
    : look_{std::move(options.id), std::move(options.tooltip), GObjectPtr<GdkPixbuf>::retain(options.image)},
      items_(std::move(options.menu)),
      handlers_{std::move(options.on_icon_event), std::move(options.on_menu_item)}, menu_(items_, handlers_)
{
}

TraySwitch::~TraySwitch() = default;

std::string_view TraySwitch::backend() const
{
    // XEmbed is the only back end this switch creates.
    return "xembed";
}

} // namespace tavro::gui::tray
