#pragma once
// The SSH identity of one command: an Ed25519 key from an OpenSSH key file
// (secret present, signs by itself) or from the ssh-agent (no secret, signs
// through the agent).

#include "common/result.hpp"
#include "identity/agent_client.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::identity {

// The one text that callers compare to decide to ask for a passphrase.
inline constexpr std::string_view PASSPHRASE_NEEDED = "Deze sleutel is beveiligd met een wachtzin.";

// libcrypto offers Ed25519 through the providers its configuration loads
// (OPENSSL_CONF); one that loads none with Ed25519 leaves a key file unusable.
inline constexpr std::string_view ED25519_UNAVAILABLE = "libcrypto biedt geen Ed25519.";
inline constexpr std::string_view ED25519_SIGNING_FAILED = "Ondertekenen met Ed25519 mislukt in libcrypto.";

inline constexpr std::size_t ED25519_KEY_LEN = 32;
inline constexpr std::size_t ED25519_SIG_LEN = 64;
inline constexpr std::string_view SSH_ED25519 = "ssh-ed25519";

// The 32-byte RFC 8032 secret with the public key derived from it. Kept in a
// block of its own (owned through unique_ptr) and wiped when dropped.
struct Ed25519Secret {
    std::array<std::uint8_t, ED25519_KEY_LEN> seed{};
    std::array<std::uint8_t, ED25519_KEY_LEN> public_key{};

    Ed25519Secret() = default;
    Ed25519Secret(const Ed25519Secret&) = delete;
    Ed25519Secret& operator=(const Ed25519Secret&) = delete;
    ~Ed25519Secret();
};

struct Signer {
    std::vector<std::uint8_t> public_key; // SSH public key blob
    std::string comment;
    std::unique_ptr<Ed25519Secret> secret; // absent for agent identities
};

// Opens the identity of an OpenSSH private key file. Without a passphrase a
// protected file fails with PASSPHRASE_NEEDED; a passphrase given for an
// unprotected file is ignored.
[[nodiscard]] Result<Signer> load_key_file(std::string_view path, std::optional<std::string_view> passphrase);

// The first Ed25519 identity whose fingerprint or comment equals agent_key
// (trimmed); with an empty agent_key simply the first Ed25519 identity.
[[nodiscard]] Result<Signer> choose_agent_identity(std::vector<AgentIdentity> identities,
                                                   std::string_view agent_key);

// Lists the agent's keys and picks the first Ed25519 key matching agent_key
// (fingerprint, then comment; empty: the first Ed25519 key).
[[nodiscard]] Result<Signer> signer_from_agent(std::string_view agent_key);

// Signs data with the identity (its secret, or the agent): the signature blob.
[[nodiscard]] Result<std::vector<std::uint8_t>> sign_with_identity(const Signer& signer,
                                                                   std::span<const std::uint8_t> data);

// "SHA256:" and the unpadded Base64 of the blob's SHA-256: always 50 characters.
std::string key_fingerprint(std::span<const std::uint8_t> blob);

// "ssh-ed25519 ", padded Base64 of the blob, and " comment" when not empty.
std::string public_key_line(const Signer& signer);

// The 51-byte blob: string "ssh-ed25519", string public key.
std::vector<std::uint8_t> ed25519_public_blob(std::span<const std::uint8_t, ED25519_KEY_LEN> public_key);

// RFC 8032 public key of a seed (SHA-512 expansion wiped before returning),
// or ED25519_UNAVAILABLE.
[[nodiscard]] Result<std::array<std::uint8_t, ED25519_KEY_LEN>>
ed25519_public_from_seed(std::span<const std::uint8_t, ED25519_KEY_LEN> seed);

// Pure Ed25519 signature over message, or ED25519_UNAVAILABLE or
// ED25519_SIGNING_FAILED.
[[nodiscard]] Result<std::array<std::uint8_t, ED25519_SIG_LEN>>
ed25519_sign(const Ed25519Secret& secret, std::span<const std::uint8_t> message);

} // namespace tavro::identity
