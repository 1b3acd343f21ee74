#pragma once
// Everything of the tray application that answers the user outside the page:
// the set-up of the tray icon and its menu, clicks on the icon, menu choices,
// the window's close request and a second start of the program.

#include "common/result.hpp"
#include "gui/tray/icon/tray_icon.hpp"
#include "gui/tray/window/main_window.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui {

class Application;

struct TrayMenuRow {
    std::string_view id;
    std::string_view label;
};

inline constexpr std::array<TrayMenuRow, 4> TRAY_MENU = {{
    {"open", "Zoeken"},
    {"new", "Nieuw wachtwoord"},
    {"settings", "Instellingen"},
    {"quit", "Afsluiten"},
}};

// The set-up step: the tray icon with its menu, then "--show".
[[nodiscard]] Status setup_app(Application& app);
[[nodiscard]] Result<TrayMenuItem> make_menu_item(std::string_view id, std::string_view label);

void on_tray_icon_event(Application& app, const TrayIconEvent& event);
void on_menu_event(Application& app, std::string_view id);
void on_window_event(MainWindow& window, WindowEvent& event);
void on_second_instance(Application& app, const std::vector<std::string>& args, const std::string& cwd);

} // namespace tavro::gui
