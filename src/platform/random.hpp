#pragma once
#include "common/result.hpp"

#include <cstdint>
#include <span>

namespace tavro::platform {

// Fills every byte from the kernel's random source (getrandom(2), blocking until
// the pool is initialised). The error text is "OS Error: N" with the errno value.
[[nodiscard]] Status fill_random(std::span<std::uint8_t> buf);

} // namespace tavro::platform
