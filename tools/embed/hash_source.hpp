#pragma once
// The content-security-policy hash source of a script: "'sha256-" followed by
// the padded standard Base64 of the SHA-256 digest of the served bytes, and "'".

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace tavro::embed {

[[nodiscard]] Result<std::string> sha256_hash_source(std::span<const std::uint8_t> script);

} // namespace tavro::embed
