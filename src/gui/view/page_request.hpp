#pragma once
// Which page file answers a request path, and how it is labelled. Pure, so
// that the fallbacks are tested without a web view.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::gui {

using IsStored = std::function<bool(std::string_view key)>;

// The key served for a request path: the path itself, then the path followed
// by ".html", then by "/index.html", and finally "/index.html". None only
// when not even "/index.html" is stored.
std::optional<std::string> resolve_page_key(std::string_view path, const IsStored& stored);

// The MIME type a key is served with.
std::string_view content_type_of(std::string_view key);

bool is_html(std::string_view key);

} // namespace tavro::gui
