#include "gui/tray/icon/xembed_tray.hpp"

#include "gui/tray/screen/screen.hpp"

#include <optional>

// GtkStatusIcon is deprecated since GTK 3.14 in favour of nothing that GTK 3
// offers: it is still the only way to the XEmbed tray, so its deprecation
// warnings are silenced for this file alone.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tavro::gui::tray {

namespace {

std::optional<TrayIconEvent::Button> button_of(guint button)
{
    switch (button) {
    case GDK_BUTTON_PRIMARY:
        return TrayIconEvent::Button::left;
    case GDK_BUTTON_MIDDLE:
        return TrayIconEvent::Button::middle;
    case GDK_BUTTON_SECONDARY:
        return TrayIconEvent::Button::right;
    default:
        return std::nullopt;
    }
}

// The icon's rectangle now, physical pixels. While the tray still embeds it
// the geometry is a placeholder (1x1), so it is read at each click.
void set_geometry(GtkStatusIcon* icon, TrayIconEvent& event)
{
    GdkRectangle area{};
    if (!gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) {
        return;
    }
    const Rect rect = physical(area, screen_scale());
    event.x = rect.x;
    event.y = rect.y;
    event.width = rect.width;
    event.height = rect.height;
}

} // namespace

std::unique_ptr<XEmbedTray> XEmbedTray::create(const IconLook& look, TrayMenu& menu,
                                               const TrayHandlers& handlers)
{
    // As an icon (not a fixed pixbuf), GTK draws the image at the tray's size
    // and at the screen's scale.
    GtkStatusIcon* icon = gtk_status_icon_new_from_gicon(G_ICON(look.image.get()));
    // No gtk_status_icon_set_name: the icon's window is already made and on
    // its way into the tray, and naming it makes GTK destroy that window and
    // make another, still counting a resize of the first one that it then
    // settles against the second (a Gdk-CRITICAL at every start). Trays know
    // the icon by its window's class hint, whose instance name is the
    // program's name anyway.
    gtk_status_icon_set_title(icon, look.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, look.tooltip.c_str());
    return std::unique_ptr<XEmbedTray>(new XEmbedTray(icon, menu, handlers));
}

XEmbedTray::XEmbedTray(GtkStatusIcon* icon, TrayMenu& menu, const TrayHandlers& handlers)
    : icon_(glib::GObjectPtr<GtkStatusIcon>::adopt(icon)), menu_(menu), handlers_(handlers)
{
    connections_.emplace_back(icon, "button-press-event", G_CALLBACK(on_press), this);
    connections_.emplace_back(icon, "button-release-event", G_CALLBACK(on_release), this);
}

XEmbedTray::~XEmbedTray()
{
    connections_.clear();
    // Leave the tray now, not whenever the last reference goes.
    gtk_status_icon_set_visible(icon_.get(), FALSE);
}

bool XEmbedTray::embedded() const
{
    return gtk_status_icon_is_embedded(icon_.get());
}

TrayIconEvent XEmbedTray::click_event(const GdkEventButton& button) const
{
    TrayIconEvent event;
    event.kind =
        button.type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click : TrayIconEvent::Kind::click;
    event.state = button.type == GDK_BUTTON_RELEASE ? TrayIconEvent::State::up : TrayIconEvent::State::down;
    set_geometry(icon_.get(), event);
    return event;
}

gboolean XEmbedTray::on_press(GtkStatusIcon*, GdkEventButton* button, gpointer self)
{
    const auto which = button_of(button->button);
    if (!which || button->type == GDK_3BUTTON_PRESS) {
        return TRUE;
    }
    auto* tray = static_cast<XEmbedTray*>(self);
    TrayIconEvent event = tray->click_event(*button);
    event.button = *which;
    // Handled here, so GtkStatusIcon neither activates nor opens a menu on a
    // press: the menu belongs to the right button's release.
    tray->handlers_.icon_event(event);
    return TRUE;
}

gboolean XEmbedTray::on_release(GtkStatusIcon*, GdkEventButton* button, gpointer self)
{
    const auto which = button_of(button->button);
    if (!which) {
        return TRUE;
    }
    auto* tray = static_cast<XEmbedTray*>(self);
    TrayIconEvent event = tray->click_event(*button);
    event.button = *which;
    if (*which == TrayIconEvent::Button::right) {
        tray->menu_.popup_at_pointer(reinterpret_cast<GdkEvent*>(button));
    }
    tray->handlers_.icon_event(event);
    return TRUE;
}

} // namespace tavro::gui::tray

G_GNUC_END_IGNORE_DEPRECATIONS
