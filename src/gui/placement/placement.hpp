#pragma once
// Where the window goes when it is shown: beside the tray icon, or at the
// cursor, inside the work area of the monitor concerned. Pure arithmetic in
// physical pixels; the shell converts GDK's logical values at its edge.

#include <cstdint>
#include <optional>

namespace tavro::gui {

// Ties go to the side that comes first in this order.
enum class Edge { top, bottom, left, right };

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The size of the window "main" in logical pixels, as it is made; placement
// takes it before the window has a size of its own (times the scale factor).
inline constexpr int MAIN_WINDOW_WIDTH = 440;
inline constexpr int MAIN_WINDOW_HEIGHT = 540;
inline constexpr double FALLBACK_WIDTH = MAIN_WINDOW_WIDTH;
inline constexpr double FALLBACK_HEIGHT = MAIN_WINDOW_HEIGHT;
// Physical pixels, never scaled: to the work area's edges and to the icon.
inline constexpr double PLACEMENT_MARGIN = 8;

// The tray icon's rectangle (its width and height both above 0), or none: the
// cursor is the anchor then.
using WindowAnchor = std::optional<Rect>;

// The tray icon's centre: the anchor point in rectangle mode.
Point centre_of(Rect rect);

Edge nearest_edge(Rect area, Point point);
double clamp_or_min(double value, double lower, double upper);
// Nearest whole number, halves away from zero, saturated; NaN becomes 0.
std::int32_t round_to_i32(double value);

struct PlacementInput {
    Point anchor_point;       // the rectangle's centre, or the cursor
    std::optional<Rect> icon; // rectangle mode when present
    Rect work_area;
    double scale = 1;
    std::optional<Point> outer_size; // width, height; none or a 0 in it: the fallback
};

// The window's top-left corner in physical pixels.
Position place(const PlacementInput& input);

} // namespace tavro::gui
