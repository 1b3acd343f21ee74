#pragma once
// The screen as placement sees it: monitors, their work areas and scale
// factors, and the cursor, all in physical pixels. GDK 3 answers in logical
// pixels; the conversion happens here and nowhere else.

#include "gui/placement/placement.hpp"

#include <gdk/gdk.h>

#include <cmath>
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

// The units themselves are inline: the tray's back ends are also built on
// their own, without the window's sources.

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

// The logical pixel that holds a physical one.
inline int logical(int pixel, int scale)
{
    return static_cast<int>(std::floor(double(pixel) / scale));
}

inline Rect physical(const GdkRectangle& area, int scale)
{
    return Rect{double(area.x) * scale, double(area.y) * scale, double(area.width) * scale,
                double(area.height) * scale};
}

} // namespace tavro::gui
