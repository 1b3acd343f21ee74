#pragma once
// Bounds-checked reader of the SSH wire encoding (byte, uint32 big-endian,
// string = uint32 length + bytes). Every read checks the bytes left before it
// consumes anything, so hostile lengths cannot read past the end.

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace tavro::wire {

inline constexpr std::string_view WIRE_SHORT = "onverwacht einde van bericht";

class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

    // A failed read_u8 or read_u32 leaves pos unchanged; a failed read_string
    // has consumed its length field.
    [[nodiscard]] Result<std::uint8_t> read_u8();
    [[nodiscard]] Result<std::uint32_t> read_u32();
    [[nodiscard]] Result<std::span<const std::uint8_t>> read_string();
    // Exactly n raw bytes (no length prefix).
    [[nodiscard]] Result<std::span<const std::uint8_t>> read_raw(std::size_t n);

    std::size_t pos() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return data_.size() - pos_; }
    bool at_end() const noexcept { return pos_ == data_.size(); }
    std::span<const std::uint8_t> rest() const noexcept { return data_.subspan(pos_); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

inline std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace tavro::wire
