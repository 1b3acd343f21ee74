#pragma once
// The screen as placement sees it: monitors, their work areas and scale
// factors, and the cursor, all in physical pixels. GDK 3 answers in logical
// pixels; the conversion happens here and nowhere else.

#include "gui/placement/placement.hpp"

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

} // namespace tavro::gui
