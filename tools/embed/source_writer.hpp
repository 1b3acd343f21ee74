#pragma once
// The C++ source that carries the embedded page files into the build; it
// defines what gui/pagefiles/embedded.hpp declares.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavro::embed {

struct SlotFile {
    std::string key;
    std::vector<std::uint8_t> stored; // the Brotli stream
    std::size_t served_size = 0;      // its decoded length
};

struct EmbeddedData {
    std::uint64_t seed = 0;
    std::vector<SlotFile> slots; // in slot order
    std::string script_hash_source;
    std::vector<std::uint8_t> app_icon;
};

std::string generated_source(const EmbeddedData& data);

} // namespace tavro::embed
