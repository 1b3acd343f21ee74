#pragma once
// The seed under which every key of the page-file map hashes to a slot of its
// own, with exactly as many slots as keys.

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace tavro::embed {

[[nodiscard]] Result<std::uint64_t> find_perfect_seed(std::span<const std::string_view> keys);

} // namespace tavro::embed
