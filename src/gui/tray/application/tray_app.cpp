/*
 * Wires the tray to the application. setup_app builds the menu from TRAY_MENU and creates the icon
 * with the application's default window icon and its two handlers. It hands the icon to the
 * application, then shows the window if the arguments include --show. Icon clicks toggle the
 * window, and menu items show it with an event or quit. Closing the window only hides it, and a
 * second instance's start shows it. The handlers hold the application by reference.
 */
#include "gui/tray/application/tray_app.hpp"

#include "gui/testing/start_faults.hpp"
#include "gui/testing/start_trace.hpp"
#include "gui/tray/application/application.hpp"
#include "gui/tray/application/show_window.hpp"

namespace tavro::gui {

namespace {

constexpr std::string_view TRAY_ID = "tavro";
constexpr std::string_view TRAY_TOOLTIP = "Tavro";
constexpr std::string_view SHOW_SWITCH = "--show";

Result<std::vector<TrayMenuItem>> make_menu()
{
    std::vector<TrayMenuItem> items;
    // The first item that fails ends the whole menu with that item's error.
    for (const auto& row : TRAY_MENU) {
        auto item = make_menu_item(row.id, row.label);
        if (!item)
            return fail(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

WindowAnchor anchor_of(const TrayIconEvent& event)
{
    // An anchor only when the event gives a positive size: with width 0, nullopt follows and
    // show_window places the window at the cursor.
    if (event.width > 0 && event.height > 0)
        return Rect{event.x, event.y, event.width, event.height};
    return std::nullopt;
}

} // namespace

Result<TrayMenuItem> make_menu_item(std::string_view id, std::string_view label)
{
    if (start_fault_active(StartFault::setup))
        return fail("menu-item " + std::string(id) + " kon niet worden gemaakt");
    return TrayMenuItem{std::string(id), std::string(label)};
}

Status setup_app(Application& app)
{
    auto menu = make_menu();
    if (!menu)
        return fail(menu.error());
    GdkPixbuf* icon = app.default_window_icon();
    // abort_start ends the process, so no tray is ever created without an icon.
    if (icon == nullptr)
        app.abort_start("app-icoon ontbreekt");
    TrayIconOptions options{std::string(TRAY_ID),
                            std::string(TRAY_TOOLTIP),
                            icon,
                            std::move(*menu),
                            [&app](const TrayIconEvent& event) {
                                on_tray_icon_event(app, event);
                                trace_mark("icon-event-handled");
                            },
                            [&app](std::string_view id) { on_menu_event(app, id); }};
    auto tray = create_tray_icon(std::move(options));
    if (!tray)
        return fail(tray.error());
    app.add_tray_icon(std::move(*tray));
    // Only the first --show counts.
    for (const auto& arg : app.args()) {
        if (arg == SHOW_SWITCH) {
            show_window(app, std::nullopt, std::nullopt);
            break;
        }
    }
    return {};
}

void on_tray_icon_event(Application& app, const TrayIconEvent& event)
{
    // Only the release of a left-button click acts; presses and other buttons are ignored.
    if (event.kind != TrayIconEvent::Kind::click || event.button != TrayIconEvent::Button::left ||
        event.state != TrayIconEvent::State::up)
        return;
    MainWindow& window = app.window();
    // A click on a visible, focused window hides it. A visible but unfocused window is brought
    // forward by show_window instead.
    if (window.is_visible() && window.is_focused()) {
        window.hide();
        return;
    }
    show_window(app, std::nullopt, anchor_of(event));
}

void on_menu_event(Application& app, std::string_view id)
{
    // An unknown id does nothing.
    if (id == "open")
        show_window(app, std::nullopt, std::nullopt);
    else if (id == "new")
        show_window(app, EVENT_NEW, std::nullopt);
    else if (id == "settings")
        show_window(app, EVENT_SETTINGS, std::nullopt);
    else if (id == "quit")
        app.request_exit(0);
}

void on_window_event(MainWindow& window, WindowEvent& event)
{
    if (event.kind != WindowEvent::Kind::close_requested)
        return;
    // The close is cancelled, so the same window object is hidden and reused.
    event.prevent_close();
    window.hide();
}

void on_second_instance(Application& app, const std::vector<std::string>&, const std::string&)
{
    // The second instance's arguments and working directory are ignored.
    show_window(app, std::nullopt, std::nullopt);
}

} // namespace tavro::gui
