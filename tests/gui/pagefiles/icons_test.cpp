// The committed icons, read by GdkPixbuf and ImageMagick: formats and sizes of
// the PNG files and of the Windows icon file, and the logo's shape.
#include "gui/glib/gobject_ptr.hpp"
#include "gui/pagefiles/page_files.hpp"
#include "support/process.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::gui {
namespace {

using Pixbuf = glib::GObjectPtr<GdkPixbuf>;

std::string source_path(const std::string& relative)
{
    return test::source_dir() + "/" + relative;
}

// Loads through GdkPixbuf. A load error is only recorded as a non-fatal failure and the returned
// pointer may be empty, so each caller checks it with ASSERT_TRUE before using it.
Pixbuf load(const std::string& path)
{
    g_autoptr(GError) error = nullptr;
    auto pixbuf = Pixbuf::adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
    if (error)
        ADD_FAILURE() << path << ": " << error->message;
    return pixbuf;
}

Pixbuf load_bytes(std::span<const std::uint8_t> bytes)
{
    auto loader = glib::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    g_autoptr(GError) error = nullptr;
    Pixbuf pixbuf;
    // close is reached only after a successful write, and both calls report into the same error,
    // which is checked once below.
    if (gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) &&
        gdk_pixbuf_loader_close(loader.get(), &error))
        pixbuf = Pixbuf::retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    if (error)
        ADD_FAILURE() << error->message;
    return pixbuf;
}

struct Rgba {
    int r, g, b, a;
};

Rgba pixel(GdkPixbuf* p, int x, int y)
{
    // Rows are addressed through the rowstride, which may exceed width times channels. px[3] is
    // alpha only for four-channel pixbufs, which is what the RGBA images loaded here give.
    const guchar* row = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
    const guchar* px = row + x * gdk_pixbuf_get_n_channels(p);
    return {px[0], px[1], px[2], px[3]};
}

std::uint32_t be32(const std::string& s, std::size_t at)
{
    // Big-endian, as PNG stores IHDR width and height. Each char goes through uint8_t first, so
    // bytes above 0x7f do not sign-extend into the high bits.
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

std::uint32_t le(const std::string& s, std::size_t at, int bytes)
{
    // Little-endian, as ICO and BMP headers store their fields. The loop starts at the highest
    // byte, so the bytes 0x06 0x00 read with bytes 2 give 6.
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | std::uint8_t(s[at + i]);
    return v;
}

TEST(Icons, PngFilesAreEightBitRgbaNotInterlacedOfTheirSize)
{
    const struct {
        std::string path;
        int size;
    } files[] = {{"ui/icon.png", 64},
                 {"icons/32x32.png", 32},
                 {"icons/128x128.png", 128},
                 {"icons/256x256.png", 256},
                 {"icons/icon.png", 512}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const std::string png = test::read_text_file(source_path(f.path));
        // 33 bytes are the 8-byte signature plus the IHDR chunk: length 4, type 4, data 13 and CRC
        // 4.
        ASSERT_GE(png.size(), 33U);
        ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // IHDR's fields sit at fixed offsets: its type at 12, after the signature and the chunk
        // length, then width at 16, height at 20, bit depth at 24, colour type at 25 and interlace
        // method at 28.
        ASSERT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(png, 16), unsigned(f.size));
        EXPECT_EQ(be32(png, 20), unsigned(f.size));
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], 6) << "colour type RGBA";
        EXPECT_EQ(png[28], 0) << "interlace";
        // The header check alone does not show that the file decodes, so GdkPixbuf must also read
        // it at the same size and with alpha.
        const Pixbuf p = load(source_path(f.path));
        ASSERT_TRUE(p);
        EXPECT_EQ(gdk_pixbuf_get_width(p.get()), f.size);
        EXPECT_EQ(gdk_pixbuf_get_height(p.get()), f.size);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(p.get()));
    }
}

// Dark is the outline, light the square and the letter's inside.
enum class Shade { transparent, light, dark };

TEST(Icons, LogoIsAnOutlinedTWithAStepAtTheFoot)
{
    const Pixbuf logo = load(source_path("ui/icon.png"));
    ASSERT_TRUE(logo);
    const struct {
        const char* where;
        int x, y;
        Shade shade;
    } points[] = {
        {"corner outside the rounding", 0, 0, Shade::transparent},
        {"top edge of the square", 32, 0, Shade::light},
        {"left of the bar", 8, 20, Shade::light},
        {"top of the bar", 30, 14, Shade::dark},
        {"left end of the bar", 12, 20, Shade::dark},
        {"right end of the bar", 51, 20, Shade::dark},
        {"inside the bar", 30, 20, Shade::light},
        {"under the bar, beside the stem", 18, 32, Shade::light},
        {"left side of the stem", 24, 40, Shade::dark},
        {"inside the stem", 31, 40, Shade::light},
        {"right side of the stem", 38, 40, Shade::dark},
        {"left side's last row", 24, 45, Shade::dark},
        {"the step: no outline below the left side", 24, 48, Shade::light},
        {"the foot's first column", 28, 48, Shade::dark},
        {"the foot's right end", 39, 48, Shade::dark},
        {"below the foot", 31, 53, Shade::light},
    };
    // Only red is measured. Light means opaque with red at least 192, dark means opaque with red
    // at most 64; green and blue are not checked.
    for (const auto& pt : points) {
        const Rgba c = pixel(logo.get(), pt.x, pt.y);
        switch (pt.shade) {
        case Shade::transparent:
            EXPECT_EQ(c.a, 0) << pt.where;
            break;
        case Shade::light:
            EXPECT_EQ(c.a, 255) << pt.where;
            EXPECT_GE(c.r, 192) << pt.where;
            break;
        case Shade::dark:
            EXPECT_EQ(c.a, 255) << pt.where;
            EXPECT_LE(c.r, 64) << pt.where;
            break;
        }
    }
}

TEST(Icons, IconFileHoldsSixThirtyTwoBitBitmaps)
{
    const std::string ico = test::read_text_file(source_path("icons/icon.ico"));
    // The 6-byte header plus six 16-byte directory entries, 102 bytes in all, must be present
    // before any entry is read.
    ASSERT_GE(ico.size(), 6U + 6 * 16);
    EXPECT_EQ(le(ico, 0, 2), 0U);
    EXPECT_EQ(le(ico, 2, 2), 1U) << "type icon";
    ASSERT_EQ(le(ico, 4, 2), 6U);
    const unsigned sizes[] = {16, 32, 48, 64, 128, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const unsigned size = sizes[i];
        SCOPED_TRACE(size);
        // Width and height are one byte each, so 256 is stored as 0, which is what size % 256
        // yields.
        EXPECT_EQ(le(ico, entry, 1), size % 256) << "0 stands for 256";
        EXPECT_EQ(le(ico, entry + 1, 1), size % 256);
        EXPECT_EQ(le(ico, entry + 4, 2), 1U) << "planes";
        EXPECT_EQ(le(ico, entry + 6, 2), 32U) << "bits per pixel";
        const std::uint32_t length = le(ico, entry + 8, 4);
        const std::uint32_t offset = le(ico, entry + 12, 4);
        // Summed in 64 bits, so an offset and a length near 2^32 cannot wrap around and pass the
        // bound.
        ASSERT_LE(std::uint64_t(offset) + length, ico.size());
        // The bitmap: its header, the colour rows and the one-bit mask.
        EXPECT_EQ(le(ico, offset, 4), 40U);
        EXPECT_EQ(le(ico, offset + 4, 4), size);
        // A bitmap inside an icon gives a height that covers both the colour rows and the mask
        // rows, hence twice the size.
        EXPECT_EQ(le(ico, offset + 8, 4), 2 * size);
        EXPECT_EQ(le(ico, offset + 14, 2), 32U);
        EXPECT_EQ(le(ico, offset + 16, 4), 0U) << "uncompressed";
        // Header, 4 bytes per pixel, and mask rows padded to 32 bits: for 16 that is 40 + 1024 + 4
        // * 16 = 1128, and for 256 it is 40 + 262144 + 32 * 256 = 270376.
        EXPECT_EQ(length, 40 + 4 * size * size + (size + 31) / 32 * 4 * size);
    }
}

TEST(Icons, IconFileReadsInImageMagickAndGdkPixbuf)
{
    test::RunOptions options;
    // identify prints one line per image in the file, so the expected text fixes both the order of
    // the images and their count of six.
    options.argv = {"identify", "-format", "%w %h %[channels]\n", source_path("icons/icon.ico")};
    const auto listed = test::run(options);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "16 16 srgba\n32 32 srgba\n48 48 srgba\n64 64 srgba\n128 128 srgba\n256 256 srgba\n");
    // Loading the icon file through GdkPixbuf is expected to give the 256-pixel image.
    const Pixbuf largest = load(source_path("icons/icon.ico"));
    ASSERT_TRUE(largest);
    EXPECT_EQ(gdk_pixbuf_get_width(largest.get()), 256);
    EXPECT_EQ(pixel(largest.get(), 0, 0).a, 0);
    EXPECT_EQ(pixel(largest.get(), 128, 4).a, 255);
    // At the 64-pixel logo's scale, (120, 60) is (30, 15), next to the bar's top probed at (30,
    // 14).
    EXPECT_LE(pixel(largest.get(), 120, 60).r, 64) << "top of the bar";
}

TEST(Icons, EmbeddedApplicationIconDecodes)
{
    // The embedded icon bytes are not a file on disk, so they go through the incremental loader.
    const Pixbuf icon = load_bytes(app_icon_png());
    ASSERT_TRUE(icon);
    EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 512);
    EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), 512);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));
}

} // namespace
} // namespace tavro::gui
