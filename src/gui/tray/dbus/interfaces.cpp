#include "gui/tray/dbus/interfaces.hpp"

namespace tavro::gui::tray {

// The introspection XML of the two interfaces, from the .xml files beside
// this one, embedded at build time (dbus_xml.cmake).
extern const char STATUS_NOTIFIER_ITEM_XML[];
extern const char DBUSMENU_XML[];

namespace {

GDBusInterfaceInfo* parse(const char* xml, const char* name)
{
    // The XML is ours and fixed: a parse failure is a build fault.
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
    g_assert(node);
    GDBusInterfaceInfo* interface = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(node, name));
    g_dbus_interface_info_cache_build(interface);
    return interface;
}

} // namespace

GDBusInterfaceInfo* status_notifier_item_interface()
{
    static GDBusInterfaceInfo* const interface = parse(STATUS_NOTIFIER_ITEM_XML, SNI_INTERFACE);
    return interface;
}

GDBusInterfaceInfo* dbusmenu_interface()
{
    static GDBusInterfaceInfo* const interface = parse(DBUSMENU_XML, DBUSMENU_INTERFACE);
    return interface;
}

} // namespace tavro::gui::tray
