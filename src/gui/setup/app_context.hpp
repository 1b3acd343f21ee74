#pragma once
// Everything the shell needs to know about this application, built once on
// the context thread before the application is built, read-only afterwards.

#include "gui/pagefiles/page_files.hpp"
#include "gui/setup/app_config.hpp"
#include "gui/setup/permissions.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro::gui {

// The embedded data the entry hands over: the four page files and the PNG
// that the default window icon is decoded from.
struct PageFileRecord {
    std::span<const StoredPageFile> files;
    std::span<const std::uint8_t> app_icon_png;
};

// Reads the embedded page files; immutable, safe from any thread.
class PageFileProvider {
public:
    explicit PageFileProvider(std::span<const StoredPageFile> files) : files_(files) {}

    bool has(std::string_view key) const noexcept;
    // The file's served bytes, decompressed anew; none when the key is not stored.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

private:
    std::span<const StoredPageFile> files_;
};

// 8-bit RGBA pixels, rows top to bottom.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string short_name;
};

struct AppContext {
    AppConfig config;
    PageFileProvider pages;
    std::optional<RgbaImage> default_icon; // none when decoding failed
    PackageInfo package;
    PermissionTable permissions;
};

// Builds the context; throws only on faults that cannot happen in correct
// operation (memory exhaustion), which end the context thread.
AppContext build_app_context(const PageFileRecord& record);

// The record of the page files and icon embedded in this library.
PageFileRecord embedded_page_file_record();

// "0.1.2" and the like; none when the text is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

} // namespace tavro::gui
