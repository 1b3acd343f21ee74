// tavro-embed OUTPUT UI_DIR APP_ICON
// Writes the C++ source that embeds the page files of UI_DIR (Brotli streams
// in a perfect-hash map, with the policy hash of the script) and the
// application icon APP_ICON (a PNG, as it is).
#include "brotli_streams.hpp"
#include "hash_source.hpp"
#include "perfect_hash.hpp"
#include "source_writer.hpp"

#include "gui/pagefiles/page_key_hash.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

Result<std::vector<std::uint8_t>> stored_form(const std::vector<std::uint8_t>& bytes, Storage storage)
{
    if (storage == Storage::uncompressed)
        return brotli_uncompressed(bytes);
    return brotli_compress(bytes, Content::text);
}

// Fills data.slots in slot order and data.script_hash_source.
Status embed_pages(const std::filesystem::path& ui_dir, EmbeddedData& data)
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
           const std::filesystem::path& app_icon)
{
    EmbeddedData data;
    if (auto pages = embed_pages(ui_dir, data); !pages)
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
    if (argc != 4) {
        std::cerr << "gebruik: tavro-embed UITVOER UI-MAP APP-ICOON\n";
        return 2;
    }
    if (auto done = tavro::embed::run(argv[1], argv[2], argv[3]); !done) {
        std::cerr << "tavro-embed: " << done.error() << '\n';
        return 1;
    }
    return 0;
}
