/*
 * Serves the com.canonical.dbusmenu interface for the tray menu. on_call matches each incoming
 * method by name to a const member that reads layout_ and answers the invocation, and on_get
 * answers property reads. Ids, properties and rows are all looked up through layout_. Menu choices
 * go to handlers_ only after the invocation is answered, because a handler may end the icon and
 * this object with it. Every layout answer carries the same revision.
 */
#include "gui/tray/icon/dbus_menu.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

namespace tavro::gui::tray {

namespace {

// The revision of the only layout there is.
constexpr guint32 LAYOUT_REVISION = 1;
// The dbusmenu protocol version this object reports through the Version property.
constexpr guint32 DBUSMENU_VERSION = 3;

// "&s" borrows each string from the variant, so it is copied into a std::string while the variant
// is still alive.
std::vector<std::string> strings_of(GVariant* array)
{
    std::vector<std::string> out;
    GVariantIter iter;
    const gchar* text = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&s", &text)) {
        out.emplace_back(text);
    }
    return out;
}

std::vector<gint32> ints_of(GVariant* array)
{
    gsize count = 0;
    // An ai is a fixed-size array, so its data is read in place; count is a number of gint32
    // elements, and the values are copied out.
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(array, &count, sizeof(gint32)));
    return std::vector<gint32>(values, values + count);
}

GVariant* int_array(const std::vector<gint32>& values)
{
    // Builds a floating ai variant that is taken over by the @ai of the g_variant_new it is passed
    // to.
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(), sizeof(gint32));
}

void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id)
{
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with id %d", id);
}

} // namespace

// Method calls go to on_call and property reads go to on_get; there is no set_property handler.
const GDBusInterfaceVTable DbusMenu::VTABLE = {on_call, on_get, nullptr, {}};

DbusMenu::DbusMenu(const std::vector<TrayMenuItem>& items, const TrayHandlers& handlers)
    : layout_(items), handlers_(handlers)
{
}

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 parent = 0;
    gint32 depth = 0;
    g_autoptr(GVariant) names = nullptr;
    // Parent, depth and the wanted property names go to layout_.node, which builds the (ia{sv}av)
    // tree; an unknown parent id is refused first.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    const std::vector<std::string> wanted = strings_of(names);
    if (!layout_.has(parent)) {
        return_unknown_id(invocation, parent);
        return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", LAYOUT_REVISION, layout_.node(parent, depth, wanted)));
}

void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    g_autoptr(GVariant) ids = nullptr;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    std::vector<gint32> asked = ints_of(ids);
    const std::vector<std::string> wanted = strings_of(names);
    // An empty id list means every item, so all of layout_'s ids are used in its place.
    if (asked.empty()) {
        asked = layout_.ids();
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (gint32 id : asked) {
        // Ids that are not in the layout are left out of the answer without an error.
        if (layout_.has(id)) {
            g_variant_builder_add(&builder, "(i@a{sv})", id, layout_.properties(id, wanted));
        }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
}

void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    // A null from layout_.property is answered with InvalidArgs naming both the id and the
    // property.
    GVariant* value = layout_.property(id, name);
    if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "menu item %d has no property %s", id, name);
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Answers before the handler runs: choosing a row may end the icon, and
// nothing may touch this object after that.
void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 id = 0;
    const gchar* kind = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &kind, nullptr, nullptr);
    if (!layout_.has(id)) {
        return_unknown_id(invocation, id);
        return;
    }
    // Only a clicked event on an id that has a row leads to a handler. Other kinds, such as
    // hovered, are answered and otherwise ignored.
    const TrayMenuItem* row = std::strcmp(kind, "clicked") == 0 ? layout_.row(id) : nullptr;
    // The id is copied before the handler runs, because the handler may destroy the layout_ that
    // holds the row.
    const std::string chosen = row ? row->id : std::string();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (row) {
        handlers_.menu_item(chosen);
    }
}

void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    g_autoptr(GVariantIter) events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<gint32> unknown;
    std::vector<std::string> chosen;
    gint32 id = 0;
    const gchar* kind = nullptr;
    std::size_t count = 0;
    // Unknown ids are collected for the reply. Only clicked events on rows become choices, and
    // they keep the batch's order.
    while (g_variant_iter_loop(events, "(i&svu)", &id, &kind, nullptr, nullptr)) {
        ++count;
        if (!layout_.has(id)) {
            unknown.push_back(id);
        } else if (const TrayMenuItem* row = layout_.row(id); row && std::strcmp(kind, "clicked") == 0) {
            chosen.push_back(row->id);
        }
    }
    // Only a batch in which every id is unknown is an error. For example, ids 5 and 9 with only 5
    // known give count 2 and one unknown, so the reply is [9]. An empty batch gets an empty list.
    if (count > 0 && unknown.size() == count) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu item with any of the ids given");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", int_array(unknown)));
    // A handler may end the icon and this object with it: work from copies,
    // and deliver nothing more to an icon that is gone.
    const auto handler = handlers_.on_menu_item;
    // A weak copy of the alive token: once the icon holding it is gone, expired() is true and the
    // remaining choices are dropped.
    const std::weak_ptr<const int> alive = handlers_.alive;
    for (const std::string& item : chosen) {
        if (!handler || alive.expired()) {
            return;
        }
        handler(item);
    }
}

void DbusMenu::about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!layout_.has(id)) {
        return_unknown_id(invocation, id);
        return;
    }
    // FALSE: the layout never changes, so the client has no reason to fetch it again.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    g_autoptr(GVariant) ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    std::vector<gint32> unknown;
    for (gint32 id : ints_of(ids)) {
        if (!layout_.has(id)) {
            unknown.push_back(id);
        }
    }
    // The first list, the ids whose layout needs an update, is always empty; the second names the
    // ids that were not found.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai@ai)", int_array({}), int_array(unknown)));
}

void DbusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    using Handler = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*) const;
    // Maps each method name to the member that answers it. The list is searched in order, and the
    // match is called on the object registered as self.
    static const std::pair<const char*, Handler> METHODS[] = {
        {"GetLayout", &DbusMenu::get_layout},
        {"GetGroupProperties", &DbusMenu::get_group_properties},
        {"GetProperty", &DbusMenu::get_property},
        {"Event", &DbusMenu::event},
        {"EventGroup", &DbusMenu::event_group},
        {"AboutToShow", &DbusMenu::about_to_show},
        {"AboutToShowGroup", &DbusMenu::about_to_show_group},
    };
    for (const auto& [name, handler] : METHODS) {
        if (std::strcmp(name, method) == 0) {
            (static_cast<DbusMenu*>(self)->*handler)(parameters, invocation);
            return;
        }
    }
    // GDBus checks calls against the introspection data first, so only a
    // method added there and not here ends up here: it is answered all the same.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method %s", method);
}

GVariant* DbusMenu::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                           GError** error, gpointer)
{
    // Four names are answered, from constants or from GTK's default text direction; any other name
    // fails with UnknownProperty.
    if (std::strcmp(name, "Version") == 0) {
        return g_variant_new_uint32(DBUSMENU_VERSION);
    }
    if (std::strcmp(name, "TextDirection") == 0) {
        // Follows GTK's default widget direction, so a right-to-left locale gets "rtl".
        return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr");
    }
    if (std::strcmp(name, "Status") == 0) {
        return g_variant_new_string("normal");
    }
    if (std::strcmp(name, "IconThemePath") == 0) {
        // An empty string array: no extra icon theme folder is offered.
        return g_variant_new_strv(nullptr, 0);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", name);
    return nullptr;
}

} // namespace tavro::gui::tray
