#pragma once
// Bounded Brotli decoding of a stored page file: the decoded length is known
// when the file is embedded, so the output buffer is exactly that long and a
// stream that would write past it, stop short of it, or carry bytes after its
// end is refused.

#include "common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro::gui {

[[nodiscard]] Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                              std::size_t decoded_size);

} // namespace tavro::gui
