#pragma once
// The com.canonical.dbusmenu object behind the item's Menu property: the
// host reads the rows and shows the menu itself; its "clicked" event on a row
// goes to the menu handler with the row's id. The rows never change, so the
// layout keeps its first revision and no update signal is ever due.

#include "gui/tray/icon/dbus_menu_layout.hpp"
#include "gui/tray/icon/tray_handlers.hpp"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tavro::gui::tray {

class DbusMenu {
public:
    DbusMenu(const std::vector<TrayMenuItem>& items, const TrayHandlers& handlers);
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    static const GDBusInterfaceVTable VTABLE;

private:
    void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void event(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void event_group(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer self);

    DbusMenuLayout layout_;
    const TrayHandlers& handlers_;
};

} // namespace tavro::gui::tray
