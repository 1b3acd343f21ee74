#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Standard alphabet (RFC 4648), with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Standard alphabet without padding.
std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes);
// Strict decode of padded standard Base64 (length a multiple of 4, no white space).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace tavro
