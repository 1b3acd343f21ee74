#pragma once
// The icon's menu as a GtkMenu: one plain row per item, in order. Both back
// ends open this one menu (XEmbed on a right click, SNI on ContextMenu); a
// chosen row goes to the menu handler with its id.

#include "gui/glib/owned_widget.hpp"
#include "gui/glib/signal_connection.hpp"
#include "gui/tray/icon/popup_anchor.hpp"
#include "gui/tray/icon/tray_handlers.hpp"
#include "gui/tray/icon/tray_icon.hpp"

#include <gtk/gtk.h>

#include <vector>

namespace tavro::gui::tray {

class TrayMenu {
public:
    TrayMenu(const std::vector<TrayMenuItem>& items, const TrayHandlers& handlers);
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;
    ~TrayMenu() = default;

    // Opens the menu at the pointer of the event that asked for it.
    void popup_at_pointer(const GdkEvent* trigger);
    // Opens the menu with its corner at (x, y), physical pixels.
    void popup_at(int x, int y);

private:
    void add_row(const TrayMenuItem& item);
    static void on_activate(GtkMenuItem* row, gpointer self);

    const TrayHandlers& handlers_;
    glib::OwnedWidget menu_;
    PopupAnchor anchor_;
    // Last, so it goes first: the handlers point at this object and must be
    // gone before the menu is.
    std::vector<glib::SignalConnection> connections_;
};

} // namespace tavro::gui::tray
