/*
 * Turns a request path into the key of a stored page file by trying fallbacks in order, and labels
 * a key with a MIME type by its suffix; the stored check is passed in, so no store is needed here.
 */
#include "gui/view/page_request.hpp"

#include <array>
#include <utility>

namespace tavro::gui {

namespace {

constexpr std::string_view INDEX_KEY = "/index.html";

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> CONTENT_TYPES = {{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
}};

} // namespace

std::optional<std::string> resolve_page_key(std::string_view path, const IsStored& stored)
{
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    // For the path "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html"; the first one stored wins.
    for (std::string candidate : {key, key + ".html", key + "/index.html", std::string(INDEX_KEY)}) {
        if (stored(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string_view content_type_of(std::string_view key)
{
    for (const auto& [suffix, type] : CONTENT_TYPES) {
        if (key.ends_with(suffix))
            return type;
    }
    // A suffix found nowhere in the table gets this generic type.
    return "application/octet-stream";
}

bool is_html(std::string_view key)
{
    return key.ends_with(".html");
}

} // namespace tavro::gui
