#pragma once
// The icon image as StatusNotifierItem pixmaps: ARGB32 in network byte order
// (A, R, G, B per pixel, not premultiplied), in several sizes so that each
// host picks the one nearest its panel.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdint>
#include <vector>

namespace tavro::gui::tray {

struct IconPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb; // width * height * 4 bytes
};

// One pixmap per panel size the image can be scaled down to (never up); an
// image smaller than the smallest size is given as it is.
std::vector<IconPixmap> icon_pixmaps(GdkPixbuf* image);

// The pixmaps as the a(iiay) value of the IconPixmap property (floating).
GVariant* pixmaps_variant(const std::vector<IconPixmap>& pixmaps);

} // namespace tavro::gui::tray
