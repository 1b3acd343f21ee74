#pragma once
#include <string_view>

namespace tavro::cli {

// The program's name and version ("tavro 0.1.2") and a line feed.
std::string_view version_line();
// The usage text that help shows.
std::string_view help_text();

} // namespace tavro::cli
