#include "gui/tray/application/show_window.hpp"

#include "gui/tray/application/application.hpp"
#include "gui/tray/screen/screen.hpp"
#include "gui/tray/window/main_window.hpp"

namespace tavro::gui {

namespace {

std::optional<Point> anchor_point(const WindowAnchor& anchor)
{
    if (anchor)
        return centre_of(*anchor);
    return cursor_position();
}

} // namespace

void place_window(MainWindow& window, const WindowAnchor& anchor)
{
    auto point = anchor_point(anchor);
    if (!point)
        return;
    auto monitor = monitor_containing(*point);
    if (!monitor)
        monitor = primary_monitor();
    if (!monitor)
        return;
    PlacementInput input{*point, anchor, monitor->work_area, monitor->scale, window.outer_size()};
    window.move_to(place(input));
}

void show_window(Application& app, std::optional<std::string_view> event, const WindowAnchor& anchor)
{
    MainWindow& window = app.window();
    bool was_visible = window.is_visible();
    if (!was_visible)
        place_window(window, anchor);
    // What is typed from here on belongs behind what the event does to the
    // page: its "open" selects the search text for the keys to replace.
    window.hold_keys();
    window.show();
    window.unminimize();
    if (!was_visible)
        window.place_again_on_map([&window, anchor] { place_window(window, anchor); });
    window.focus();
    app.emit(event.value_or(EVENT_OPEN), "null", [&window] { window.release_keys(); });
}

} // namespace tavro::gui
