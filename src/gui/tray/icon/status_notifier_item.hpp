#pragma once
// The org.kde.StatusNotifierItem object: what the host shows (id, title,
// pixmaps, the menu's object path) and what the host may ask of the icon.
// Activate is a left click release at the host's point; ContextMenu opens
// the icon's own menu there; SecondaryActivate and Scroll do nothing.

#include "gui/glib/variant_ptr.hpp"
#include "gui/tray/icon/icon_look.hpp"
#include "gui/tray/icon/tray_handlers.hpp"
#include "gui/tray/icon/tray_menu.hpp"

#include <gio/gio.h>

#include <string>

namespace tavro::gui::tray {

class StatusNotifierItem {
public:
    StatusNotifierItem(const IconLook& look, std::string menu_path, TrayMenu& menu,
                       const TrayHandlers& handlers);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
    ~StatusNotifierItem() = default;

    static const GDBusInterfaceVTable VTABLE;

private:
    GVariant* property(const char* name) const;
    void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer self);

    std::string id_;
    std::string title_;
    std::string menu_path_;
    glib::VariantPtr pixmaps_;
    TrayMenu& menu_;
    const TrayHandlers& handlers_;
};

} // namespace tavro::gui::tray
