#pragma once
// The two kinds of Brotli stream that the page files are stored as.

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tavro::embed {

enum class Content { text, generic };

// The smallest stream the encoder can make (quality 11, default window).
[[nodiscard]] Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data,
                                                                Content content);

// A stream of uncompressed meta-blocks holding data as it is, then an empty
// last meta-block.
std::vector<std::uint8_t> brotli_uncompressed(std::span<const std::uint8_t> data);

} // namespace tavro::embed
