#pragma once
// The window manager's frame around a toplevel (_NET_FRAME_EXTENTS), in
// physical pixels. Placement works with the frame's outer size.

#include <gdk/gdk.h>

#include <optional>

namespace tavro::gui {

struct FrameExtents {
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// The extents the window manager has set on the window; none when it has not.
std::optional<FrameExtents> frame_extents(GdkWindow* window);

// Asks the window manager to set the extents on a window it has not mapped
// yet (_NET_REQUEST_FRAME_EXTENTS); managers without support ignore it.
void request_frame_extents(GdkWindow* window);

} // namespace tavro::gui
