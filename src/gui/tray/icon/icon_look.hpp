#pragma once
// What the icon shows, the same under either back end.

#include "gui/glib/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace tavro::gui::tray {

struct IconLook {
    std::string id;
    std::string tooltip;
    glib::GObjectPtr<GdkPixbuf> image;
};

} // namespace tavro::gui::tray
