#pragma once
// The icon in an XEmbed system tray (the _NET_SYSTEM_TRAY protocol), through
// GTK 3's GtkStatusIcon: for panels without a StatusNotifierWatcher.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/signal_connection.hpp"
#include "gui/tray/icon/icon_look.hpp"
#include "gui/tray/icon/tray_handlers.hpp"
#include "gui/tray/icon/tray_icon.hpp"
#include "gui/tray/icon/tray_menu.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace tavro::gui::tray {

class XEmbedTray {
public:
    // Needs the display that create_tray_icon made sure of.
    [[nodiscard]] static std::unique_ptr<XEmbedTray> create(const IconLook& look, TrayMenu& menu,
                                                            const TrayHandlers& handlers);
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;
    ~XEmbedTray();

    // Whether a tray has embedded the icon.
    bool embedded() const;

private:
    XEmbedTray(GtkStatusIcon* icon, TrayMenu& menu, const TrayHandlers& handlers);
    TrayIconEvent click_event(const GdkEventButton& button) const;
    static gboolean on_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
    static gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);

    glib::GObjectPtr<GtkStatusIcon> icon_;
    TrayMenu& menu_;
    const TrayHandlers& handlers_;
    std::vector<glib::SignalConnection> connections_;
};

} // namespace tavro::gui::tray
