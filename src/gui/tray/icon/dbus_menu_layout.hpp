#pragma once
// The menu as dbusmenu items: the root (id 0) holds one plain row per menu
// item, ids 1 to n in order. Only properties that differ from the protocol's
// defaults are sent (a row is enabled, visible and "standard" by default).

#include "gui/tray/icon/tray_icon.hpp"

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui::tray {

inline constexpr gint32 DBUSMENU_ROOT = 0;

class DbusMenuLayout {
public:
    explicit DbusMenuLayout(const std::vector<TrayMenuItem>& items) : items_(items) {}

    bool has(gint32 id) const;
    // The menu item behind a row id; none for the root or an unknown id.
    const TrayMenuItem* row(gint32 id) const;
    // (ia{sv}av) of `id` and `depth` levels below it (-1: all). `names`
    // limits the properties (empty: all). Floating.
    GVariant* node(gint32 id, gint32 depth, const std::vector<std::string>& names) const;
    // a{sv} of `id`. Floating.
    GVariant* properties(gint32 id, const std::vector<std::string>& names) const;
    // One property of `id`, or null when it is not set. Floating.
    GVariant* property(gint32 id, std::string_view name) const;
    std::vector<gint32> ids() const;

private:
    const std::vector<TrayMenuItem>& items_;
};

// A label as dbusmenu writes it: "_" marks a mnemonic, so a literal one is
// doubled.
std::string dbusmenu_label(std::string_view label);

} // namespace tavro::gui::tray
