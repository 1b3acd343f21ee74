#pragma once
// Random passwords for new entries, drawn from the system's random source and
// mapped onto a fixed alphabet without bias.

#include "common/result.hpp"
#include "common/secret.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace tavro::passgen {

// No look-alikes: l, I, O, 0 and 1 are left out.
inline constexpr std::string_view PASSWORD_ALPHABET =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789-_.!@#%+=?";
inline constexpr std::size_t MIN_PASSWORD_LENGTH = 8;
inline constexpr std::size_t MAX_PASSWORD_LENGTH = 128;
inline constexpr std::size_t RANDOM_BLOCK_SIZE = 64;
// 201 = 3 * 67: bytes up to here map evenly onto the alphabet; the rest are skipped.
inline constexpr std::uint8_t MAX_USABLE_RANDOM_BYTE = 200;

// Fills the buffer completely or fails with the source's error text.
using RandomSource = std::function<Status(std::span<std::uint8_t>)>;

// A password of `length` characters clamped to 8..128, from the system's source.
[[nodiscard]] Result<SecretString> random_password(std::size_t length);

// The same, drawing from `source` (tests give their own).
[[nodiscard]] Result<SecretString> random_password(std::size_t length, const RandomSource& source);

} // namespace tavro::passgen
