// Placeholder until the placement is built.
#include "gui/placement/placement.hpp"

namespace tavro::gui {

Edge nearest_edge(Rect, Point) { return Edge::bottom; }
double clamp_or_min(double value, double, double) { return value; }
std::int32_t round_to_i32(double) { return 0; }
Position place(const PlacementInput&) { return {}; }

} // namespace tavro::gui
