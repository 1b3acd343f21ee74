#pragma once
// What the icon shows, the same under either back end.

#include "gui/tray/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace tavro::gui::tray {

struct IconLook {
    std::string id;
    std::string tooltip;
    GObjectPtr<GdkPixbuf> image;
};

} // namespace tavro::gui::tray
