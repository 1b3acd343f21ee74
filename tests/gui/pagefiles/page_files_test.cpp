// The embedded page files against the files in ui/: lookup, decoding, the
// order of the table, the logo's stored form and the page's security policy.
#include "common/facts.hpp"
#include "gui/pagefiles/embedded.hpp"
#include "gui/pagefiles/page_files.hpp"
#include "gui/pagefiles/page_key_hash.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui {
namespace {

// One page: the key it is looked up by, and the source-tree file it must decode to.
struct PageCase {
    std::string_view key;
    std::string file; // in the source tree
};

const PageCase PAGES[] = {
    {"/index.html", "ui/index.html"},
    {"/app.js", "ui/app.js"},
    {"/style.css", "ui/style.css"},
    {"/icon.png", "ui/icon.png"},
};

// index.html holds markers where the build writes the built-in server URL
// and the program's version.
constexpr std::string_view DEFAULT_URL_MARKER = "@TAVRO_DEFAULT_SERVER_URL@";
constexpr std::string_view VERSION_MARKER = "@TAVRO_VERSION@";

// Only the first occurrence of each marker is replaced. Files without markers, such as the PNG,
// come back byte for byte.
std::vector<std::uint8_t> source_file(const std::string& relative)
{
    std::string text = test::read_text_file(test::source_dir() + "/" + relative);
    if (const auto at = text.find(DEFAULT_URL_MARKER); at != std::string::npos)
        text.replace(at, DEFAULT_URL_MARKER.size(), TAVRO_DEFAULT_SERVER_URL);
    if (const auto at = text.find(VERSION_MARKER); at != std::string::npos)
        text.replace(at, VERSION_MARKER.size(), VERSION);
    return {text.begin(), text.end()};
}

TEST(PageFiles, EachFileDecodesToTheFileInTheSourceTree)
{
    for (const auto& page : PAGES) {
        SCOPED_TRACE(page.key);
        const auto bytes = page_file_bytes(page.key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, source_file(page.file));
        // A second request decodes anew into a buffer of its own.
        const auto again = page_file_bytes(page.key);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *bytes);
        // Two non-empty results must not share storage. An empty vector may report any data
        // pointer, so it is exempt.
        EXPECT_TRUE(again->empty() || again->data() != bytes->data());
    }
}

TEST(PageFiles, ServerTipNamesTheBuiltInUrl)
{
    const auto bytes = page_file_bytes("/index.html");
    ASSERT_TRUE(bytes.has_value());
    const std::string page(bytes->begin(), bytes->end());
    EXPECT_NE(page.find("Standaard " TAVRO_DEFAULT_SERVER_URL ".\""), std::string::npos);
    EXPECT_EQ(page.find(DEFAULT_URL_MARKER), std::string::npos);
}

TEST(PageFiles, KeysThatAreNotStoredFindNothing)
{
    using namespace std::string_view_literals;
    // Near misses of real keys: one character off, another case, no leading slash, a trailing
    // slash or space, and a NUL before or after the key. The sv suffix keeps the NUL inside the
    // view, where a plain literal would end at it.
    const std::string_view misses[] = {
        "/index.htm",     "/app.js/",    "",
        "/APP.JS",        "/",           "index.html",
        "app.js",         "//app.js",    "/app.j",
        "/app.jsx",       "/style.cs",   "/icon.png ",
        "/index.html.br", "/app.js\0"sv, "\0/app.js"sv,
        "/icon.pnh",      "/aaaaaa",     "/index.html/index.html",
    };
    for (const auto key : misses) {
        SCOPED_TRACE(std::string(key));
        // Both the view of the stored bytes and the decoding must miss.
        EXPECT_FALSE(find_page_file(key).has_value());
        EXPECT_FALSE(page_file_bytes(key).has_value());
    }
}

TEST(PageFiles, TableHoldsEachKeyOnceInItsHashSlot)
{
    const auto files = stored_page_files();
    ASSERT_EQ(files.size(), std::size(PAGES));
    for (std::size_t slot = 0; slot < files.size(); ++slot) {
        SCOPED_TRACE(std::string(files[slot].key));
        // Each key must sit at the slot that page_key_slot computes from the embedded seed and the
        // table size.
        EXPECT_EQ(page_key_slot(files[slot].key, embedded::hash_seed, files.size()), slot);
        const auto found = find_page_file(files[slot].key);
        ASSERT_TRUE(found.has_value());
        // The lookup returns a view of the table's own bytes, not a copy, so both pointer and size
        // match.
        EXPECT_EQ(found->data(), files[slot].stored.data());
        EXPECT_EQ(found->size(), files[slot].stored.size());
    }
    for (const auto& page : PAGES) {
        // Together with the size check above, each of the four keys appearing once means the table
        // holds these keys and nothing else.
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](const auto& f) { return f.key == page.key; }),
                  1)
            << page.key;
    }
}

// Reads a Brotli stream's fields, least significant bit of each byte first.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Bits are taken least significant first and assembled from low to high, so over the byte
    // 0x05, take(3) returns 5 and leaves the reader at bit 3. Reading past the last byte throws,
    // which fails the test instead of reading out of bounds.
    std::uint32_t take(unsigned count)
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_) {
            if (bit_ / 8 >= bytes_.size())
                throw std::out_of_range("past the end of the stream");
            value |= static_cast<std::uint32_t>((bytes_[bit_ / 8] >> (bit_ % 8)) & 1U) << i;
        }
        return value;
    }
    std::uint32_t padding() // the bits up to the next byte boundary
    {
        // At bit 11 this takes 5 bits to reach 16. At a byte boundary it takes none, because of
        // the outer % 8.
        const unsigned count = (8 - bit_ % 8) % 8;
        return take(count);
    }
    std::size_t byte_offset() const { return bit_ / 8; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

// Consumes the 1, 4 or 7 header bits of the window size without judging their value, which leaves
// the reader at the first meta-block header.
void skip_window_bits(BitReader& in)
{
    if (in.take(1) == 0)
        return; // WBITS 16
    if (in.take(3) != 0)
        return; // WBITS 18..24
    in.take(3); // WBITS 10..17
}

TEST(PageFiles, LogoIsStoredAsOneUncompressedMetaBlock)
{
    const auto stored = find_page_file("/icon.png");
    ASSERT_TRUE(stored.has_value());
    const auto png = source_file("ui/icon.png");
    BitReader in(*stored);
    skip_window_bits(in);
    EXPECT_EQ(in.take(1), 0U) << "ISLAST";
    // Two bits give 4 to 6 nibbles. The value 3 yields 7, which marks a metadata block, and the
    // next check refuses it.
    const unsigned nibbles = 4 + in.take(2);
    ASSERT_LE(nibbles, 6U) << "a metadata block";
    // The field stores the length minus one, so with 4 nibbles, 16 bits holding 0x03e7 mean 1000
    // bytes.
    const std::size_t length = in.take(4 * nibbles) + 1;
    EXPECT_EQ(in.take(1), 1U) << "ISUNCOMPRESSED";
    // Uncompressed data starts at the next byte boundary, and every bit skipped to reach it must
    // be zero.
    EXPECT_EQ(in.padding(), 0U);
    ASSERT_EQ(length, png.size());
    const auto data = stored->subspan(in.byte_offset(), length);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), png.begin()));
    // What follows is the empty last meta-block: ISLAST, ISLASTEMPTY, zero padding.
    ASSERT_EQ(stored->size(), in.byte_offset() + length + 1);
    // 0x03 has only its two lowest bits set, ISLAST and ISLASTEMPTY, and the rest of the byte is
    // padding.
    EXPECT_EQ(stored->back(), 0x03);
}

// The path reaches the shell as $1, outside the command text, so the shell interprets none of its
// characters. -w0 keeps the base64 output on one line with no newline.
std::string openssl_hash_source(const std::string& path)
{
    test::RunOptions options;
    options.argv = {"/bin/sh", "-c", "openssl dgst -sha256 -binary \"$1\" | base64 -w0", "sh", path};
    const auto result = test::run(options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return "'sha256-" + result.out + "'";
}

TEST(PageFiles, ScriptHashMatchesOpenssl)
{
    const std::string expected = openssl_hash_source(test::source_dir() + "/ui/app.js");
    // Eight characters of quote and prefix, 44 of base64 for a 32-byte digest, and the closing
    // quote make 53, so a stray newline would fail this check.
    ASSERT_EQ(expected.size(), 53U);
    // The global list, for the page and for any other key alike.
    for (const std::string_view page : {"/index.html", "/app.js", "/elsewhere.html"}) {
        // The same single hash is listed whatever key is asked for, including a key that names no
        // stored file.
        const auto hashes = policy_hashes(page);
        ASSERT_EQ(hashes.size(), 1U) << page;
        EXPECT_EQ(hashes[0], expected) << page;
    }
}

TEST(PageFiles, PolicyOfThePageListsTheScriptHash)
{
    const std::string hash = openssl_hash_source(test::source_dir() + "/ui/app.js");
    EXPECT_EQ(content_security_policy("/index.html"),
              "default-src 'self'; script-src 'self' " + hash +
                  "; style-src 'self'; img-src 'self' data:; frame-src 'none'; object-src 'none'; "
                  "base-uri 'none'; form-action 'none'");
}

TEST(PageFiles, ApplicationIconIsTheLargeIcon)
{
    const auto icon = app_icon_png();
    const auto file = source_file("icons/icon.png");
    // The application icon must be, byte for byte, the large icon in the source tree.
    ASSERT_EQ(icon.size(), file.size());
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), file.begin()));
}

} // namespace
} // namespace tavro::gui
