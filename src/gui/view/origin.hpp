#pragma once
// The application's own origin, tavro://localhost. Pages, navigations and
// script messages count as ours only when their address lies inside it.

#include <string_view>

namespace tavro::gui {

inline constexpr std::string_view PAGE_SCHEME = "tavro";
inline constexpr std::string_view PAGE_START_URI = "tavro://localhost/index.html";

// Strict on purpose: any other spelling (another host, a port, user
// information, another case) is not ours.
bool is_own_origin(std::string_view uri);

} // namespace tavro::gui
