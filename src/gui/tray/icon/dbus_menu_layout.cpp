/*
 * Builds the dbusmenu replies from a borrowed item list. A row id is the item's position plus one.
 * property answers the few keys a row can carry, properties gathers them into a dictionary
 * filtered by the requested names, and node nests those dictionaries into the (ia{sv}av) tree.
 * Nothing is cached: each call rebuilds its values from the items.
 */
#include "gui/tray/icon/dbus_menu_layout.hpp"

#include <algorithm>

namespace tavro::gui::tray {

namespace {

// An empty filter asks for every property.
bool wanted(const std::vector<std::string>& names, std::string_view name)
{
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Example: "a_b" becomes "a__b"; every other character passes through unchanged.
std::string dbusmenu_label(std::string_view label)
{
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_') {
            out += '_';
        }
    }
    return out;
}

bool DbusMenuLayout::has(gint32 id) const
{
    return id == DBUSMENU_ROOT || row(id) != nullptr;
}

const TrayMenuItem* DbusMenuLayout::row(gint32 id) const
{
    // Id 1 is the first item, and 0, negatives and ids past the end give null. With three items,
    // id 3 maps to items_[2] and id 4 to null.
    if (id < 1 || static_cast<std::size_t>(id) > items_.size()) {
        return nullptr;
    }
    return &items_[static_cast<std::size_t>(id) - 1];
}

std::vector<gint32> DbusMenuLayout::ids() const
{
    std::vector<gint32> all{DBUSMENU_ROOT};
    for (std::size_t i = 1; i <= items_.size(); ++i) {
        all.push_back(static_cast<gint32>(i));
    }
    return all;
}

GVariant* DbusMenuLayout::property(gint32 id, std::string_view name) const
{
    if (id == DBUSMENU_ROOT && name == "children-display") {
        return g_variant_new_string("submenu");
    }
    if (const TrayMenuItem* item = row(id); item && name == "label") {
        return g_variant_new_string(dbusmenu_label(item->label).c_str());
    }
    return nullptr;
}

GVariant* DbusMenuLayout::properties(gint32 id, const std::vector<std::string>& names) const
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // Only these two keys can ever be set; every other key keeps its protocol default.
    for (const char* name : {"children-display", "label"}) {
        if (!wanted(names, name)) {
            continue;
        }
        if (GVariant* value = property(id, name)) {
            g_variant_builder_add(&builder, "{sv}", name, value);
        }
    }
    return g_variant_builder_end(&builder);
}

GVariant* DbusMenuLayout::node(gint32 id, gint32 depth, const std::vector<std::string>& names) const
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth 0 returns the node with no children. A negative depth is passed down unchanged so
    // every level is included, while a positive one counts down. Rows never get children of their
    // own.
    if (id == DBUSMENU_ROOT && depth != 0) {
        for (std::size_t i = 1; i <= items_.size(); ++i) {
            GVariant* child = node(static_cast<gint32>(i), depth < 0 ? depth : depth - 1, names);
            g_variant_builder_add(&children, "v", child);
        }
    }
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

} // namespace tavro::gui::tray
