#pragma once
#include <string_view>

namespace tavro {
// One version text for the version line, the user agent and the application.
inline constexpr std::string_view VERSION = "0.1.2";
} // namespace tavro
