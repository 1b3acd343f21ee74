/*
 * Decodes the embedded PNG with gdk-pixbuf into packed 8-bit RGBA rows. load_png feeds the bytes
 * to a PNG loader and keeps a reference to its pixbuf. rgba_rows adds an alpha channel where one
 * is missing and copies each row without the pixbuf's padding. Any failure along the way yields no
 * image.
 */
#include "gui/setup/default_icon.hpp"

#include "gui/glib/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace tavro::gui {

namespace {

using glib::GObjectPtr;

GObjectPtr<GdkPixbuf> load_png(std::span<const std::uint8_t> png)
{
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return {};
    bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    // Closing is required even after a failed write.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed)
        return {};
    // The loader owns the pixbuf it returns, so a reference of our own is taken before the loader
    // is released.
    return GObjectPtr<GdkPixbuf>::retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

std::optional<RgbaImage> rgba_rows(GdkPixbuf* pixbuf)
{
    // gdk_pixbuf_add_alpha returns a new pixbuf that the caller owns, hence adopt; a pixbuf that
    // already has alpha is only retained.
    auto rgba = gdk_pixbuf_get_has_alpha(pixbuf)
                    ? GObjectPtr<GdkPixbuf>::retain(pixbuf)
                    : GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
        gdk_pixbuf_get_n_channels(rgba.get()) != 4)
        return std::nullopt;
    int width = gdk_pixbuf_get_width(rgba.get());
    int height = gdk_pixbuf_get_height(rgba.get());
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    if (width <= 0 || height <= 0)
        return std::nullopt;
    RgbaImage image{std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4),
                    std::uint32_t(width), std::uint32_t(height)};
    const guint8* source = gdk_pixbuf_read_pixels(rgba.get());
    // Rows are copied one at a time because the rowstride may exceed width * 4: a 3-pixel row
    // holds 12 bytes of pixels, and any padding past them is skipped.
    for (int row = 0; row < height; ++row)
        std::memcpy(image.pixels.data() + std::size_t(row) * std::size_t(width) * 4,
                    source + std::size_t(row) * std::size_t(stride), std::size_t(width) * 4);
    return image;
}

} // namespace

std::optional<RgbaImage> decode_default_icon(std::span<const std::uint8_t> png)
{
    if (png.empty())
        return std::nullopt;
    auto pixbuf = load_png(png);
    if (!pixbuf)
        return std::nullopt;
    return rgba_rows(pixbuf.get());
}

} // namespace tavro::gui
