// tavro-embed OUTPUT UI_DIR APP_ICON DEFAULT_SERVER_URL VERSION
// Writes the C++ source that embeds the page files of UI_DIR (Brotli streams
// in a perfect-hash map, with the policy hash of the script) and the
// application icon APP_ICON (a PNG, as it is). The page names the built-in
// server URL, which is a build option, and the program's version, which
// project() states once: index.html holds a marker in the place of each.
#include "brotli_streams.hpp"
#include "hash_source.hpp"
#include "perfect_hash.hpp"
#include "source_writer.hpp"

#include "gui/pagefiles/page_key_hash.hpp"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::embed {

namespace {

enum class Storage { compressed_text, uncompressed };

struct PageSource {
    std::string_view key;
    std::string_view file;
    Storage storage;
};

constexpr std::string_view DEFAULT_URL_MARKER = "@TAVRO_DEFAULT_SERVER_URL@";
constexpr std::string_view VERSION_MARKER = "@TAVRO_VERSION@";
constexpr std::string_view MARKED_PAGE = "/index.html";

// What the build writes into the marked page.
struct PageFacts {
    std::string_view default_url;
    std::string_view version;
};

// The logo is a PNG: compressed already, so it is stored as it is.
constexpr PageSource PAGE_FILES[] = {
    {"/index.html", "index.html", Storage::compressed_text},
    {"/app.js", "app.js", Storage::compressed_text},
    {"/style.css", "style.css", Storage::compressed_text},
    {"/icon.png", "icon.png", Storage::uncompressed},
};
constexpr std::string_view SCRIPT_KEY = "/app.js";

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return fail("Kan " + path.string() + " niet openen");
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return fail("Kan " + path.string() + " niet lezen");
    return bytes;
}

// The text as it goes into an attribute of the page.
std::string html_escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Exactly one marker: a page without it would silently show no value, or a stale one.
Status put_marked(std::vector<std::uint8_t>& bytes, std::string_view marker, std::string_view value)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto at = text.find(marker);
    if (at == std::string_view::npos || text.find(marker, at + 1) != std::string_view::npos)
        return fail("index.html moet de markering " + std::string(marker) + " precies één keer bevatten");
    const std::string escaped = html_escaped(value);
    std::vector<std::uint8_t> filled(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    filled.insert(filled.end(), escaped.begin(), escaped.end());
    filled.insert(filled.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + marker.size()), bytes.end());
    bytes = std::move(filled);
    return {};
}

Status put_facts(std::vector<std::uint8_t>& bytes, const PageFacts& facts)
{
    if (auto url = put_marked(bytes, DEFAULT_URL_MARKER, facts.default_url); !url)
        return url;
    return put_marked(bytes, VERSION_MARKER, facts.version);
}

Result<std::vector<std::uint8_t>> stored_form(const std::vector<std::uint8_t>& bytes, Storage storage)
{
    if (storage == Storage::uncompressed)
        return brotli_uncompressed(bytes);
    return brotli_compress(bytes, Content::text);
}

// Fills data.slots in slot order and data.script_hash_source.
Status embed_pages(const std::filesystem::path& ui_dir, const PageFacts& facts, EmbeddedData& data)
{
    std::vector<std::string_view> keys;
    for (const auto& page : PAGE_FILES)
        keys.push_back(page.key);
    auto seed = find_perfect_seed(keys);
    if (!seed)
        return fail(seed.error());
    data.seed = *seed;
    data.slots.resize(keys.size());
    for (const auto& page : PAGE_FILES) {
        auto bytes = read_file(ui_dir / page.file);
        if (!bytes)
            return fail(bytes.error());
        if (page.key == MARKED_PAGE) {
            if (auto filled = put_facts(*bytes, facts); !filled)
                return filled;
        }
        auto stored = stored_form(*bytes, page.storage);
        if (!stored)
            return fail(stored.error());
        if (page.key == SCRIPT_KEY) {
            auto hash = sha256_hash_source(*bytes);
            if (!hash)
                return fail(hash.error());
            data.script_hash_source = std::move(*hash);
        }
        auto& slot = data.slots[gui::page_key_slot(page.key, data.seed, keys.size())];
        slot = SlotFile{std::string(page.key), std::move(*stored), bytes->size()};
    }
    return {};
}

// Written beside the target and renamed over it, so that a failed run never
// leaves half a source file for the next build to compile.
Status write_output(const std::filesystem::path& path, const std::string& text)
{
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out)
            return fail("Kan " + temporary.string() + " niet schrijven");
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        return fail("Kan " + path.string() + " niet schrijven: " + error.message());
    return {};
}

Status run(const std::filesystem::path& output, const std::filesystem::path& ui_dir,
           const std::filesystem::path& app_icon, const PageFacts& facts)
{
    EmbeddedData data;
    if (auto pages = embed_pages(ui_dir, facts, data); !pages)
        return pages;
    auto icon = read_file(app_icon);
    if (!icon)
        return fail(icon.error());
    if (icon->empty())
        return fail(app_icon.string() + " is leeg");
    data.app_icon = std::move(*icon);
    return write_output(output, generated_source(data));
}

} // namespace

} // namespace tavro::embed

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "gebruik: tavro-embed UITVOER UI-MAP APP-ICOON STANDAARD-SERVER-URL VERSIE\n";
        return 2;
    }
    if (auto done = tavro::embed::run(argv[1], argv[2], argv[3], {argv[4], argv[5]}); !done) {
        std::cerr << "tavro-embed: " << done.error() << '\n';
        return 1;
    }
    return 0;
}
