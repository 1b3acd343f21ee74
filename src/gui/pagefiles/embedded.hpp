#pragma once
// What the embedding tool generates at build time from ui/ and icons/: one
// slot per page file, in slot order, with the seed that makes the map perfect.
// Internal to the page-file lookup.

#include "gui/pagefiles/page_files.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavro::gui::embedded {

inline constexpr std::size_t slot_count = 4;

extern const std::uint64_t hash_seed;
// files[i] is the file whose key hashes to slot i.
extern const StoredPageFile files[slot_count];
// The decoded length of each stored stream, known when it was written; the
// decoder refuses a stream that would yield more or less.
extern const std::size_t served_sizes[slot_count];
// "'sha256-<Base64 of SHA-256 of /app.js>'"
extern const std::string_view script_hash_source;
extern const std::span<const std::uint8_t> app_icon;

} // namespace tavro::gui::embedded
