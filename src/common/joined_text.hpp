#pragma once
// Texts joined at compile time, for a text made of facts that have their own
// home (the version line, the user agent): no copy of them to keep in step,
// and nothing to build at run time.

#include <algorithm>
#include <array>
#include <string_view>

namespace tavro {

namespace detail {

template <const std::string_view&... parts>
inline constexpr auto joined_chars = [] {
    std::array<char, (parts.size() + ... + 0)> chars{};
    auto out = chars.begin();
    ((out = std::ranges::copy(parts, out).out), ...);
    return chars;
}();

} // namespace detail

// The parts, one after the other, in storage that lasts as long as the program.
template <const std::string_view&... parts>
inline constexpr std::string_view joined_text{detail::joined_chars<parts...>.data(),
                                              detail::joined_chars<parts...>.size()};

} // namespace tavro
