#pragma once
// The two callbacks of the tray icon, as every back end delivers them. A
// handler may end the icon itself (the quit row does), so each call runs a
// copy of the callback: the stored one may be gone before the call returns.
// Whoever delivers several things in a row watches `alive` between them.

#include "gui/tray/icon/tray_icon.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace tavro::gui::tray {

struct TrayHandlers {
    std::function<void(const TrayIconEvent&)> on_icon_event;
    std::function<void(std::string_view id)> on_menu_item;
    // Expires with the icon.
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);

    void icon_event(const TrayIconEvent& event) const
    {
        if (auto handler = on_icon_event) {
            handler(event);
        }
    }
    void menu_item(std::string_view id) const
    {
        if (auto handler = on_menu_item) {
            handler(id);
        }
    }
};

} // namespace tavro::gui::tray
