#pragma once
// bcrypt_pbkdf, the key derivation of OpenSSH's private key files: PBKDF2 in
// shape, with SHA-512 and a bcrypt hash instead of HMAC, and its output bytes
// spread over the blocks rather than taken in order. The project implements it
// itself on its own Blowfish core; no packaged library exposes either.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavro::identity {

// The largest output the function defines (32 blocks of 32 bytes) and the
// largest salt it accepts.
inline constexpr std::size_t BCRYPT_PBKDF_MAX_KEY_LEN = 32 * 32;
inline constexpr std::size_t BCRYPT_PBKDF_MAX_SALT_LEN = std::size_t{1} << 20;

// Fills key from passphrase, salt and round count. Refuses (false, key left
// zeroed) an empty passphrase, salt or key, zero rounds, and the sizes above
// their limits, as OpenBSD's original does. Every intermediate is wiped.
[[nodiscard]] bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                                std::uint32_t rounds, std::span<std::uint8_t> key);

} // namespace tavro::identity
