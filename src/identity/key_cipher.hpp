#pragma once
// The ciphers an OpenSSH private key file may name for its private section,
// with the sizes OpenSSH gives them, and their decryption through OpenSSL.

#include "common/secret.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavro::identity {

enum class CipherMode {
    None,       // not protected
    Cbc,        // AES-CBC without padding
    Ctr,        // AES-CTR
    Gcm,        // AES-GCM, tag after the encrypted data
    ChaChaPoly, // OpenSSH's ChaCha20-Poly1305, tag after the encrypted data
    Refused,    // recognised as protected, never decrypted (3DES)
};

struct KeyCipher {
    std::string_view name;
    CipherMode mode;
    std::size_t key_len;    // bytes of derived key
    std::size_t iv_len;     // bytes of derived IV after the key
    std::size_t block_size; // the private section is a multiple of it
    std::size_t tag_len;    // authentication tag after the encrypted data
};

// The cipher of that name, or nullptr for a name OpenSSH key files do not use.
const KeyCipher* find_key_cipher(std::string_view name);

// Decrypts the private section with key_iv (key_len + iv_len derived bytes),
// checking the tag first when the cipher has one. nullopt when the tag does
// not match, the cipher is never decrypted, or OpenSSL fails.
[[nodiscard]] std::optional<SecretBytes> decrypt_key_section(const KeyCipher& cipher,
                                                             std::span<const std::uint8_t> key_iv,
                                                             std::span<const std::uint8_t> ciphertext,
                                                             std::span<const std::uint8_t> tag);

} // namespace tavro::identity
