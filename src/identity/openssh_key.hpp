#pragma once
// The reader of OpenSSH private key files ("openssh-key-v1" inside an
// "OPENSSH PRIVATE KEY" armour), as a chain of steps: strip the armour, decode
// Base64, read the envelope, decrypt, read the private section.

#include "common/result.hpp"
#include "identity/signer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::identity {

// Bounds on the key derivation parameters a file may ask for, checked before
// any work is done. OpenSSH's default is 16 rounds and a 16-byte salt. A round
// costs a few milliseconds, so the round bound still opens keys made with a
// generous "ssh-keygen -a 1000" while a planted file cannot keep the program
// busy for more than about a quarter of a minute. The salt is only hashed,
// once per output block; its bound just keeps it sane.
inline constexpr std::uint32_t MAX_KDF_ROUNDS = 4096;
inline constexpr std::size_t MAX_KDF_SALT_LEN = 1024;

inline constexpr std::string_view INVALID_KEY_PREFIX = "Geen geldige OpenSSH-privésleutel: ";
inline constexpr std::string_view WRONG_PASSPHRASE = "Verkeerde wachtzin voor de sleutel.";
inline constexpr std::string_view ONLY_ED25519 = "Alleen ed25519-sleutels worden ondersteund.";

// What a file yields: its Ed25519 secret with the public key derived from
// it (the file's stored public key is not used), and its comment.
struct OpenSshKey {
    std::unique_ptr<Ed25519Secret> secret;
    std::string comment;
};

// Reads and, when protected, decrypts a key file's text. Errors are the
// user's texts: INVALID_KEY_PREFIX with a description, PASSPHRASE_NEEDED,
// WRONG_PASSPHRASE or ONLY_ED25519. max_kdf_rounds lets a fuzzer keep the
// key derivation short; a file above it is invalid.
[[nodiscard]] Result<OpenSshKey> parse_openssh_key(std::string_view text,
                                                   std::optional<std::string_view> passphrase,
                                                   std::uint32_t max_kdf_rounds = MAX_KDF_ROUNDS);

} // namespace tavro::identity
