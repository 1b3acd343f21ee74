#pragma once
// Looks for a secret in the memory of a process: every readable mapping
// (heap, every thread's stack whole, the dead part below its stack pointer
// included, libraries' data), freed blocks included. The secret is given
// XORed with a mask, so that the test holding it adds no copy of its own.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavro::test {

inline constexpr std::uint8_t SECRET_MASK = 0x55;

// A secret written in the test's source, masked at compile time, so that the
// program's own data does not hold it in plain form either.
template <std::size_t N>
consteval std::array<std::uint8_t, N - 1> masked_secret(const char (&text)[N])
{
    std::array<std::uint8_t, N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ SECRET_MASK);
    return out;
}

// The masked bytes as hexadecimal text (for the test vault server's "masked_body").
std::string to_hex(std::span<const std::uint8_t> bytes);

// Occurrences of the secret whose bytes XORed with SECRET_MASK are `masked`.
std::size_t count_in_own_memory(std::span<const std::uint8_t> masked);

// The same in another process (the test command runs as root, which may read
// the memory of a process that made itself non-dumpable).
std::size_t count_in_memory_of(pid_t pid, std::span<const std::uint8_t> masked);

// Leaves the secret behind in a frame that has returned, about `depth` bytes
// below the caller's frame, as a function that handled it would.
void leave_on_stack(std::span<const std::uint8_t> masked, std::size_t depth);

} // namespace tavro::test
