/*
 * Computes the window's top-left corner from an anchor, the work area and the window's size. place
 * takes the size (the real one or the scaled fallback), derives the allowed range for the corner,
 * picks the work-area edge nearest the anchor, asks at_cursor or beside_icon for the wanted
 * corner, then clamps and rounds it. Each step is a pure function of its arguments, and nothing is
 * kept between calls.
 */
#include "gui/placement/placement.hpp"

#include <cmath>
#include <limits>

namespace tavro::gui {

namespace {

struct Size {
    double width = 0;
    double height = 0;
};

struct Bounds {
    double xmin = 0;
    double xmax = 0;
    double ymin = 0;
    double ymax = 0;
};

// A window that has not been shown yet may report 0 x 0.
Size window_size(const PlacementInput& input)
{
    if (input.outer_size && input.outer_size->x != 0 && input.outer_size->y != 0)
        return {input.outer_size->x, input.outer_size->y};
    // Without a usable size, the made size times the scale is taken: at scale 2 that is 880 x 1080
    // physical pixels.
    return {FALLBACK_WIDTH * input.scale, FALLBACK_HEIGHT * input.scale};
}

Bounds bounds_of(Rect area, Size window)
{
    // The corner's allowed range keeps a margin to every side. For an area at x 0 that is 1920
    // wide and a window 440 wide, x runs from 8 to 1472. A window wider than the room gives an
    // xmax below xmin, which clamp_or_min resolves.
    return {area.x + PLACEMENT_MARGIN, area.x + area.width - window.width - PLACEMENT_MARGIN,
            area.y + PLACEMENT_MARGIN, area.y + area.height - window.height - PLACEMENT_MARGIN};
}

// Centred on the cursor along the nearest edge, against that edge's margin.
Point at_cursor(Edge edge, Point p, Size w, const Bounds& b)
{
    switch (edge) {
    case Edge::top:
        return {p.x - w.width / 2, b.ymin};
    case Edge::bottom:
        return {p.x - w.width / 2, b.ymax};
    case Edge::left:
        return {b.xmin, p.y - w.height / 2};
    case Edge::right:
        // Edge::right leaves the switch and takes the return below it, which also covers any value
        // outside the four.
        break;
    }
    return {b.xmax, p.y - w.height / 2};
}

// Centred on the icon along the edge, a margin off the icon on the work area's side.
Point beside_icon(Edge edge, Point p, Rect icon, Size w)
{
    switch (edge) {
    case Edge::top:
        return {p.x - w.width / 2, icon.y + icon.height + PLACEMENT_MARGIN};
    case Edge::bottom:
        // Here the window's bottom edge sits a margin above the icon's top.
        return {p.x - w.width / 2, icon.y - w.height - PLACEMENT_MARGIN};
    case Edge::left:
        return {icon.x + icon.width + PLACEMENT_MARGIN, p.y - w.height / 2};
    case Edge::right:
        break;
    }
    return {icon.x - w.width - PLACEMENT_MARGIN, p.y - w.height / 2};
}

} // namespace

Point centre_of(Rect rect)
{
    return {rect.x + 0.5 * rect.width, rect.y + 0.5 * rect.height};
}

Edge nearest_edge(Rect area, Point point)
{
    const struct {
        Edge edge;
        double distance;
    } sides[] = {
        {Edge::top, point.y - area.y},
        {Edge::bottom, (area.y + area.height) - point.y},
        {Edge::left, point.x - area.x},
        {Edge::right, (area.x + area.width) - point.x},
    };
    double best = std::numeric_limits<double>::infinity();
    // Stays bottom only when no distance is below infinity, as when every distance is NaN.
    Edge result = Edge::bottom;
    // Strictly less: the first side wins a tie, and NaN never wins.
    for (const auto& side : sides) {
        // A cursor at (1900, 500) in a 1920 x 1080 area at the origin measures 500, 580, 1900 and
        // 20, so right wins.
        if (side.distance < best) {
            best = side.distance;
            result = side.edge;
        }
    }
    return result;
}

double clamp_or_min(double value, double lower, double upper)
{
    if (lower > upper)
        return lower; // larger than the room: keep the top-left corner in view
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

std::int32_t round_to_i32(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value); // halves away from zero
    // Comparing the rounded double with the limits before the cast keeps out-of-range values from
    // an undefined conversion; 3e9 gives INT32_MAX.
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

Position place(const PlacementInput& input)
{
    const Size window = window_size(input);
    const Bounds bounds = bounds_of(input.work_area, window);
    const Edge edge = nearest_edge(input.work_area, input.anchor_point);
    // In rectangle mode the anchor point is the icon's centre, so both helpers centre the window
    // on it along the chosen edge.
    const Point wanted = input.icon ? beside_icon(edge, input.anchor_point, *input.icon, window)
                                    : at_cursor(edge, input.anchor_point, window, bounds);
    // Clamping comes last, so a wanted corner that would cross a margin is pulled back inside the
    // allowed range.
    return {round_to_i32(clamp_or_min(wanted.x, bounds.xmin, bounds.xmax)),
            round_to_i32(clamp_or_min(wanted.y, bounds.ymin, bounds.ymax))};
}

} // namespace tavro::gui
