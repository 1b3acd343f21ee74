// The application context as the context thread builds it, and the default
// window icon decoded from PNG bytes.

#include "common/facts.hpp"
#include "gui/glib/gobject_ptr.hpp"
#include "gui/setup/default_icon.hpp"
#include "gui/tray/application/context_thread.hpp"
#include "gui/view/host_script.hpp"
#include "support/process.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tavro::gui {
namespace {

// Reads the whole file as bytes. A missing file gives an empty vector, which the first icon test
// catches with its ASSERT_FALSE.
std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Encodes an RGB PNG with 8 bits per channel and no alpha, in memory, so the decoder's no-alpha
// path runs without a fixture file.
std::vector<std::uint8_t> png_without_alpha(int width, int height)
{
    auto pixbuf =
        glib::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    // gdk_pixbuf_fill takes 0xRRGGBBAA. With no alpha channel the last byte is ignored, so every
    // pixel is 0x10, 0x20, 0x30.
    gdk_pixbuf_fill(pixbuf.get(), 0x10203000);
    g_autofree gchar* buffer = nullptr;
    gsize size = 0;
    // The result of the save is not checked. A failed encode leaves size 0, the vector comes out
    // empty, and the test then fails on its ASSERT_TRUE.
    gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr);
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

TEST(DefaultIcon, DecodesThePngIntoRgbaRows)
{
    auto png = file_bytes(test::source_dir() + "/icons/32x32.png");
    ASSERT_FALSE(png.empty());
    auto icon = decode_default_icon(png);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    EXPECT_EQ(icon->pixels.size(), 32u * 32u * 4u);
}

TEST(DefaultIcon, AnImageWithoutAlphaBecomesOpaqueRgba)
{
    // Odd width: the decoder's rows are padded; ours must not be.
    auto icon = decode_default_icon(png_without_alpha(3, 2));
    ASSERT_TRUE(icon);
    // For a 3x2 image that is 24 bytes, with no padding carried over from the decoder's rows.
    // Alpha is filled in as 0xff below.
    ASSERT_EQ(icon->pixels.size(), 3u * 2u * 4u);
    for (std::size_t i = 0; i < icon->pixels.size(); i += 4) {
        EXPECT_EQ(icon->pixels[i], 0x10);
        EXPECT_EQ(icon->pixels[i + 1], 0x20);
        EXPECT_EQ(icon->pixels[i + 2], 0x30);
        EXPECT_EQ(icon->pixels[i + 3], 0xff);
    }
}

TEST(DefaultIcon, NoIconFromBytesThatAreNoPng)
{
    EXPECT_FALSE(decode_default_icon({}));
    // Begins with the first bytes of a PNG signature and then goes on with other bytes, so a check
    // on the leading bytes alone would not reject it.
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    EXPECT_FALSE(decode_default_icon(junk));
    auto png = file_bytes(test::source_dir() + "/icons/32x32.png");
    png.resize(40); // the header and half the image header
    EXPECT_FALSE(decode_default_icon(png));
}

TEST(ContextThread, BuildsTheContextWithTheIconFromTheRecord)
{
    auto png = file_bytes(test::source_dir() + "/icons/32x32.png");
    // The record has an empty first member and the PNG bytes as its second, and the context takes
    // its default icon from those bytes.
    auto context = build_context_on_thread(PageFileRecord{{}, png});
    ASSERT_TRUE(context) << context.error().message;
    ASSERT_TRUE(context->default_icon);
    EXPECT_EQ(context->default_icon->width, 32u);
    // The window label and the identity are fixed values of the built context. The package version
    // must spell out VERSION exactly, with empty pre-release and build parts.
    EXPECT_EQ(context->config.window.label, "main");
    EXPECT_EQ(context->config.identity.identifier, "com.hevelmark.tavro");
    const SemanticVersion& version = context->package.version;
    EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                  std::to_string(version.patch),
              VERSION);
    EXPECT_EQ(version.pre_release, "");
    EXPECT_EQ(version.build, "");
}

// Only checks that the script names the __TAVRO__ global. Its contents are not parsed here.
TEST(HostScript, DefinesTheHostObject)
{
    EXPECT_NE(host_object_script().find("__TAVRO__"), std::string::npos);
}

TEST(ContextThread, AnUnreadableIconLeavesTheContextWithoutOne)
{
    const std::uint8_t junk[] = {1, 2, 3};
    // Bytes that cannot be decoded do not fail the build: the context still comes back, only
    // without a default_icon.
    auto context = build_context_on_thread(PageFileRecord{{}, junk});
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->default_icon);
}

struct VersionCase {
    std::string_view text;
    bool valid;
    std::uint64_t major, minor, patch;
};

class SemVer : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SemVer, Parses)
{
    auto version = parse_semantic_version(GetParam().text);
    ASSERT_EQ(version.has_value(), GetParam().valid) << GetParam().text;
    if (version) {
        EXPECT_EQ(version->major, GetParam().major);
        EXPECT_EQ(version->minor, GetParam().minor);
        EXPECT_EQ(version->patch, GetParam().patch);
    }
}

// The parser is strict. A version has exactly three numeric parts, and a part with a leading zero
// such as 01 is refused. A -pre suffix and a +build suffix are optional, and they do not change
// major, minor or patch. Empty text is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, SemVer,
    ::testing::Values(VersionCase{"0.1.2", true, 0, 1, 2}, VersionCase{"10.20.30-rc.1+b5", true, 10, 20, 30},
                      VersionCase{"0.1", false, 0, 0, 0}, VersionCase{"0.01.2", false, 0, 0, 0},
                      VersionCase{"a.b.c", false, 0, 0, 0}, VersionCase{"1.2.3.4", false, 0, 0, 0},
                      VersionCase{"", false, 0, 0, 0}));

} // namespace
} // namespace tavro::gui
