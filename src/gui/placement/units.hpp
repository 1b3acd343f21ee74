#pragma once
// Logical and physical pixels. GDK 3 answers in logical pixels (monitors,
// work areas, the pointer, a GtkStatusIcon's geometry); SNI hosts, frame
// extents and placement work in physical ones. The tray and the window both
// convert here, once, at their edge with GDK.

#include "gui/placement/placement.hpp"

#include <cmath>

namespace tavro::gui {

// The logical pixel that holds a physical one.
inline int logical(int pixel, int scale)
{
    return static_cast<int>(std::floor(double(pixel) / scale));
}

// A rectangle in logical pixels (x, y, width, height), in physical ones.
inline Rect physical(int x, int y, int width, int height, int scale)
{
    return Rect{double(x) * scale, double(y) * scale, double(width) * scale, double(height) * scale};
}

} // namespace tavro::gui
