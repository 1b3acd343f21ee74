#pragma once
// A 1x1 popup window to anchor the menu at a point. A menu asked for from a
// D-Bus call has no triggering event, so it cannot open at the pointer; it
// can open at a rectangle of a window of our own placed at the point.

#include "gui/glib/owned_widget.hpp"

#include <gdk/gdk.h>

namespace tavro::gui::tray {

class PopupAnchor {
public:
    // Moves the anchor to (x, y) in logical pixels and returns its window;
    // null when it cannot be realized.
    GdkWindow* place(int x, int y);

private:
    glib::OwnedWidget window_;
};

} // namespace tavro::gui::tray
