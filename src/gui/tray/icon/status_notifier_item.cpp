/*
 * Serves the org.kde.StatusNotifierItem interface through a GDBus vtable. on_get and on_call
 * recover the object from the export's user-data pointer. property looks the name up in a fixed
 * table of getters. call answers Activate and ContextMenu by passing the host's point to the icon
 * handler or to the shared menu. The pixmaps are built once, at construction, and held; every
 * other value is made anew on each read.
 */
#include "gui/tray/icon/status_notifier_item.hpp"

#include "gui/tray/icon/icon_pixmaps.hpp"

#include <cstring>
#include <utility>

namespace tavro::gui::tray {

namespace {

// An empty a(iiay), for the pixmap properties that carry no image.
GVariant* no_pixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

} // namespace

// The set_property slot is null, so no property can be written through this vtable.
const GDBusInterfaceVTable StatusNotifierItem::VTABLE = {on_call, on_get, nullptr, {}};

// ref_sink turns the floating pixmaps value into a held reference, so each later read can hand out
// another reference to the same value.
StatusNotifierItem::StatusNotifierItem(const IconLook& look, std::string menu_path, TrayMenu& menu,
                                       const TrayHandlers& handlers)
    : id_(look.id), title_(look.tooltip), menu_path_(std::move(menu_path)),
      pixmaps_(g_variant_ref_sink(pixmaps_variant(icon_pixmaps(look.image.get())))), menu_(menu),
      handlers_(handlers)
{
}

// Each property as a new floating value; null for a name not in the interface.
GVariant* StatusNotifierItem::property(const char* name) const
{
    using Getter = GVariant* (*)(const StatusNotifierItem&);
    using Item = const StatusNotifierItem&;
    // The table is built once. A linear strcmp search over its sixteen entries is the whole
    // lookup, so a name not listed here gives null.
    static const std::pair<const char*, Getter> GETTERS[] = {
        {"Category", [](Item) { return g_variant_new_string("ApplicationStatus"); }},
        {"Id", [](Item item) { return g_variant_new_string(item.id_.c_str()); }},
        {"Title", [](Item item) { return g_variant_new_string(item.title_.c_str()); }},
        {"Status", [](Item) { return g_variant_new_string("Active"); }},
        {"WindowId", [](Item) { return g_variant_new_int32(0); }},
        {"IconThemePath", [](Item) { return g_variant_new_string(""); }},
        {"Menu", [](Item item) { return g_variant_new_object_path(item.menu_path_.c_str()); }},
        {"ItemIsMenu", [](Item) { return g_variant_new_boolean(FALSE); }},
        {"IconName", [](Item) { return g_variant_new_string(""); }},
        {"IconPixmap", [](Item item) { return g_variant_ref(item.pixmaps_.get()); }},
        {"OverlayIconName", [](Item) { return g_variant_new_string(""); }},
        {"OverlayIconPixmap", [](Item) { return no_pixmaps(); }},
        {"AttentionIconName", [](Item) { return g_variant_new_string(""); }},
        {"AttentionIconPixmap", [](Item) { return no_pixmaps(); }},
        {"AttentionMovieName", [](Item) { return g_variant_new_string(""); }},
        {"ToolTip",
         [](Item item) { return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), item.title_.c_str(), ""); }},
    };
    for (const auto& [property_name, get] : GETTERS) {
        if (std::strcmp(property_name, name) == 0) {
            return get(*this);
        }
    }
    return nullptr;
}

// Answers first: a handler may end the icon, and nothing may touch this
// object after it.
void StatusNotifierItem::call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    // Both stay 0 for any method whose parameters are not read.
    gint32 first = 0;
    gint32 second = 0;
    if (std::strcmp(method, "Activate") == 0 || std::strcmp(method, "ContextMenu") == 0) {
        // Activate and ContextMenu both carry (ii), the host's x and y.
        g_variant_get(parameters, "(ii)", &first, &second);
    }
    // A null value replies with an empty tuple. The reply goes out before any handler runs.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::strcmp(method, "ContextMenu") == 0) {
        // The point stays in physical pixels here; popup_at converts it with the screen scale.
        menu_.popup_at(first, second);
    } else if (std::strcmp(method, "Activate") == 0) {
        // A host gives a point, not the icon's rectangle: a rectangle of size 0.
        TrayIconEvent event;
        event.x = first;
        event.y = second;
        // kind, button and state keep their defaults (a released left click), and width and height
        // stay 0.
        handlers_.icon_event(event);
    }
}

void StatusNotifierItem::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer self)
{
    // self is the pointer the object was exported with.
    static_cast<StatusNotifierItem*>(self)->call(method, parameters, invocation);
}

GVariant* StatusNotifierItem::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self)
{
    GVariant* value = static_cast<StatusNotifierItem*>(self)->property(name);
    if (!value) {
        // Returning null with the error set makes GDBus answer the Get with UnknownProperty.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", name);
    }
    return value;
}

} // namespace tavro::gui::tray
