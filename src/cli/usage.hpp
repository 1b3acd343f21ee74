#pragma once
#include <string_view>

namespace tavro::cli {

extern const std::string_view USAGE_TEXT;

// "tavro 0.1.2" and a line feed.
std::string_view version_line();
// Every line of the usage text after the version line.
std::string_view help_text();

} // namespace tavro::cli
