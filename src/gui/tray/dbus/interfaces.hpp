#pragma once
// The two D-Bus interfaces the tray icon exports, from their introspection XML
// (org.kde.StatusNotifierItem.xml, com.canonical.dbusmenu.xml). GDBus checks
// every incoming call's method and argument types against these before our
// handlers see it.

#include <gio/gio.h>

namespace tavro::gui::tray {

inline constexpr const char* SNI_INTERFACE = "org.kde.StatusNotifierItem";
inline constexpr const char* DBUSMENU_INTERFACE = "com.canonical.dbusmenu";

// Parsed once; they live as long as the process.
GDBusInterfaceInfo* status_notifier_item_interface();
GDBusInterfaceInfo* dbusmenu_interface();

} // namespace tavro::gui::tray
