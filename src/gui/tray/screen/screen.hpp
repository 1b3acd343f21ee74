#pragma once
// The screen as placement sees it: monitors, their work areas and scale
// factors, and the cursor, all in physical pixels (the units are
// placement/units.hpp). What GDK says about the screen, read by the window and
// by the tray icon alike.

#include "gui/placement/placement.hpp"
#include "gui/placement/units.hpp"

#include <gdk/gdk.h>

#include <optional>

namespace tavro::gui {

struct MonitorArea {
    Rect work_area; // physical pixels
    double scale = 1;
};

std::optional<Point> cursor_position();
// The monitor whose area contains the point; none when no monitor does.
std::optional<MonitorArea> monitor_containing(Point point);
std::optional<MonitorArea> primary_monitor();

// Physical pixels per logical pixel on the default screen (1 without one). On
// X11 one scale factor covers the whole screen.
inline int screen_scale()
{
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr)
        return 1;
    int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    return scale > 0 ? scale : 1;
}

// A GDK rectangle (logical pixels) in physical pixels.
inline Rect physical(const GdkRectangle& area, int scale)
{
    return physical(area.x, area.y, area.width, area.height, scale);
}

} // namespace tavro::gui
