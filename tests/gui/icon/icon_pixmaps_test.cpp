// The SNI pixmaps made from the icon's image: byte order, alpha, the pixel
// layout of the source (rowstride, channels) and the sizes offered.

#include "gui/tray/icon/icon_pixmaps.hpp"

#include "gui/glib/gobject_ptr.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavro::gui::tray {
namespace {

// Owns a new pixbuf and keeps a raw pointer to it for the gdk calls.
struct Image {
    glib::GObjectPtr<GdkPixbuf> owner;
    GdkPixbuf* pixbuf;
    Image(int width, int height, bool alpha)
        : owner(glib::GObjectPtr<GdkPixbuf>::adopt(
              gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height))),
          pixbuf(owner.get())
    {
    }

    // Sets every pixel to f(x, y) = {r, g, b, a}.
    template <class F>
    void fill(F f)
    {
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
            for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
                const std::array<guint8, 4> rgba = f(x, y);
                // Only the first `channels` bytes of each colour are written, so a 3-channel image
                // drops the alpha. Each row starts at y times the rowstride, which may be more
                // than width times channels.
                std::copy_n(rgba.begin(), channels,
                            pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels);
            }
        }
    }
};

// Reduces pixmaps to their width and height pairs, so the size tests can compare shapes alone.
std::vector<std::pair<int, int>> shapes(const std::vector<IconPixmap>& pixmaps)
{
    std::vector<std::pair<int, int>> out;
    for (const IconPixmap& p : pixmaps) {
        out.emplace_back(p.width, p.height);
    }
    return out;
}

TEST(IconPixmaps, SizesAreTheCommonPanelSizesUpToTheImageKeepingItsShape)
{
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> expected;
    };
    // The longer side steps through 16, 22, 24, 32, 48 and 64, up to and including the image's own
    // longer side, and the shorter side is scaled to match. For 10x30, 16 on the long side gives
    // 10 * 16 / 30 = 5.33, so the pixmap is 5x16.
    const Case cases[] = {
        {128, 128, {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}},
        {32, 32, {{16, 16}, {22, 22}, {24, 24}, {32, 32}}},
        {40, 20, {{16, 8}, {22, 11}, {24, 12}, {32, 16}}},
        {10, 30, {{5, 16}, {7, 22}, {8, 24}}},
        {8, 8, {{8, 8}}}, // smaller than every size: given as it is
    };
    for (const Case& c : cases) {
        Image image(c.width, c.height, true);
        image.fill([](int, int) { return std::array<guint8, 4>{1, 2, 3, 4}; });
        EXPECT_EQ(shapes(icon_pixmaps(image.pixbuf)), c.expected) << c.width << "x" << c.height;
    }
}

TEST(IconPixmaps, PixelsAreAlphaRedGreenBlueNotPremultiplied)
{
    Image image(64, 64, true);
    image.fill([](int, int) { return std::array<guint8, 4>{0x12, 0x34, 0x56, 0x80}; });
    for (const IconPixmap& pixmap : icon_pixmaps(image.pixbuf)) {
        ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.width * pixmap.height * 4));
        for (std::size_t i = 0; i < pixmap.argb.size(); i += 4) {
            const std::vector<std::uint8_t> pixel(pixmap.argb.begin() + i, pixmap.argb.begin() + i + 4);
            // Each pixel comes out as A, R, G, B with the colour not scaled by alpha: at alpha
            // 0x80 the values 0x12, 0x34, 0x56 stay as they are and are not halved.
            ASSERT_EQ(pixel, (std::vector<std::uint8_t>{0x80, 0x12, 0x34, 0x56}))
                << pixmap.width << " @" << i;
        }
    }
}

// Three channels and rows padded to four bytes: every pixel at its place.
TEST(IconPixmaps, RgbImageWithPaddedRowsIsReadPixelByPixel)
{
    Image image(10, 16, false);
    // Width 10 at 3 channels is 30 bytes, so a rowstride above 30 proves the rows are padded, and
    // a reader of these rows has to skip the padding.
    ASSERT_GT(gdk_pixbuf_get_rowstride(image.pixbuf), 30);
    const auto colour = [](int x, int y) {
        return std::array<guint8, 4>{guint8(x), guint8(y), guint8(x * 16 + y), 0};
    };
    image.fill(colour);
    const std::vector<IconPixmap> pixmaps = icon_pixmaps(image.pixbuf);
    // The long side is 16, the smallest size, so a single pixmap comes back at the image's own
    // size, and its pixels can be compared one to one.
    ASSERT_EQ(shapes(pixmaps), (std::vector<std::pair<int, int>>{{10, 16}}));
    const IconPixmap& p = pixmaps.front();
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const auto c = colour(x, y);
            const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
            // With no alpha in the source, every pixel is given 0xFF, which is fully opaque.
            ASSERT_EQ(p.argb[at], 0xFF) << x << "," << y;
            ASSERT_EQ(p.argb[at + 1], c[0]) << x << "," << y;
            ASSERT_EQ(p.argb[at + 2], c[1]) << x << "," << y;
            ASSERT_EQ(p.argb[at + 3], c[2]) << x << "," << y;
        }
    }
}

TEST(IconPixmaps, VariantCarriesSizeAndBytesOfEach)
{
    const std::vector<IconPixmap> pixmaps{{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 1, {9, 10, 11, 12}}};
    g_autoptr(GVariant) value = g_variant_ref_sink(pixmaps_variant(pixmaps));
    // An array of (width, height, bytes) structs, one per pixmap, in the order they were given.
    ASSERT_STREQ(g_variant_get_type_string(value), "a(iiay)");
    ASSERT_EQ(g_variant_n_children(value), 2u);
    for (std::size_t i = 0; i < pixmaps.size(); ++i) {
        gint32 width = 0;
        gint32 height = 0;
        g_autoptr(GVariant) bytes = nullptr;
        g_variant_get_child(value, i, "(ii@ay)", &width, &height, &bytes);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        EXPECT_EQ(width, pixmaps[i].width);
        EXPECT_EQ(height, pixmaps[i].height);
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), pixmaps[i].argb);
    }
}

} // namespace
} // namespace tavro::gui::tray
