/*
 * Reads GDK's monitors and pointer and gives them in physical pixels. monitor_containing tests
 * each monitor's full geometry but returns that monitor's work area, and area_of pairs it with the
 * monitor's own scale factor. cursor_position scales the pointer's logical position by the default
 * screen's scale. Each lookup yields nullopt when there is no display, seat, pointer or monitor.
 */
#include "gui/tray/screen/screen.hpp"

#include <gdk/gdk.h>

namespace tavro::gui {

namespace {

MonitorArea area_of(GdkMonitor* monitor)
{
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    return MonitorArea{physical(work, scale), double(scale)};
}

bool contains(const Rect& area, Point point)
{
    // Half-open on both axes, so a point on a shared edge belongs to one monitor only: with x 0
    // and width 1920, x 1919 is inside and x 1920 is not.
    return point.x >= area.x && point.x < area.x + area.width && point.y >= area.y &&
           point.y < area.y + area.height;
}

} // namespace

std::optional<Point> cursor_position()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
        return std::nullopt;
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    if (screen == nullptr)
        return std::nullopt;
    int scale = screen_scale();
    // One scale for the whole screen, so logical (100, 50) at scale 2 becomes (200, 100).
    return Point{double(x) * scale, double(y) * scale};
}

std::optional<MonitorArea> monitor_containing(Point point)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return std::nullopt;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        // The full geometry, not the work area, so a point over a panel still finds its monitor.
        if (contains(physical(geometry, gdk_monitor_get_scale_factor(monitor)), point))
            return area_of(monitor);
    }
    return std::nullopt;
}

std::optional<MonitorArea> primary_monitor()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr)
        return std::nullopt;
    return area_of(monitor);
}

} // namespace tavro::gui
