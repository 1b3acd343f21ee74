#pragma once
// The hash of the page-file map. The embedding tool searches for a seed under
// which every key lands in a slot of its own; the lookup then needs this one
// hash and one comparison. Shared by the tool and the lookup, so both always
// agree on where a key lives.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::gui {

// FNV-1a over the key, started from the seed, then a final avalanche so that
// the low bits (which pick the slot) depend on every byte.
constexpr std::uint64_t page_key_hash(std::string_view key, std::uint64_t seed) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

constexpr std::size_t page_key_slot(std::string_view key, std::uint64_t seed, std::size_t slot_count) noexcept
{
    return static_cast<std::size_t>(page_key_hash(key, seed) % slot_count);
}

} // namespace tavro::gui
