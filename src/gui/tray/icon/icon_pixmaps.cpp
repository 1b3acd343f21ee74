/*
 * Turns the icon pixbuf into StatusNotifierItem pixmaps. icon_pixmaps scales the image to each
 * listed panel size that is no larger than its longer side, to_argb repacks each result into A, R,
 * G, B bytes, and pixmaps_variant wraps the whole list into one a(iiay) value.
 */
#include "gui/tray/icon/icon_pixmaps.hpp"

#include "gui/glib/gobject_ptr.hpp"

#include <algorithm>
#include <cmath>

namespace tavro::gui::tray {

namespace {

// Common panel sizes, 16 to 64 pixels; larger panels scale the largest.
constexpr int PIXMAP_SIZES[] = {16, 22, 24, 32, 48, 64};

// Each source pixel is read as R, G, B and an optional A, and A is written first. An image with no
// alpha channel gets 0xFF, fully opaque. Rows are stepped by rowstride rather than width times
// channels, since padding may follow each row's pixels.
IconPixmap to_argb(GdkPixbuf* image)
{
    IconPixmap pixmap;
    pixmap.width = gdk_pixbuf_get_width(image);
    pixmap.height = gdk_pixbuf_get_height(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const bool alpha = gdk_pixbuf_get_has_alpha(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guint8* pixels = gdk_pixbuf_read_pixels(image);
    pixmap.argb.reserve(static_cast<std::size_t>(pixmap.width) * pixmap.height * 4);
    for (int y = 0; y < pixmap.height; ++y) {
        const guint8* p = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < pixmap.width; ++x, p += channels) {
            pixmap.argb.insert(pixmap.argb.end(), {alpha ? p[3] : guint8{0xFF}, p[0], p[1], p[2]});
        }
    }
    return pixmap;
}

// `image` scaled so that its longer side is `size`, keeping its shape.
glib::GObjectPtr<GdkPixbuf> scaled_to(GdkPixbuf* image, int size)
{
    const int width = gdk_pixbuf_get_width(image);
    const int height = gdk_pixbuf_get_height(image);
    if (std::max(width, height) == size) {
        return glib::GObjectPtr<GdkPixbuf>::retain(image);
    }
    const double factor = static_cast<double>(size) / std::max(width, height);
    // Example: a 100x50 image at size 24 gives a factor of 0.24, so 24x12. The max with 1 keeps a
    // very thin side from rounding down to 0.
    const int w = std::max(1, static_cast<int>(std::lround(width * factor)));
    const int h = std::max(1, static_cast<int>(std::lround(height * factor)));
    // adopt takes over the new reference. A failed scale gives an empty pointer, which
    // icon_pixmaps skips.
    return glib::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(image, w, h, GDK_INTERP_HYPER));
}

} // namespace

std::vector<IconPixmap> icon_pixmaps(GdkPixbuf* image)
{
    const int longest = std::max(gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image));
    std::vector<IconPixmap> pixmaps;
    for (int size : PIXMAP_SIZES) {
        // Example: a 30x30 image yields sizes 16, 22 and 24. Sizes above 30 are skipped, so the
        // image is never scaled up.
        if (size <= longest) {
            if (auto scaled = scaled_to(image, size)) {
                pixmaps.push_back(to_argb(scaled.get()));
            }
        }
    }
    // Reached when the image is smaller than 16 pixels on its longer side, or when every scale
    // failed.
    if (pixmaps.empty()) {
        pixmaps.push_back(to_argb(image));
    }
    return pixmaps;
}

GVariant* pixmaps_variant(const std::vector<IconPixmap>& pixmaps)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const IconPixmap& pixmap : pixmaps) {
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

} // namespace tavro::gui::tray
