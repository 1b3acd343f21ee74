#pragma once
// Taking OpenSSH key files apart and putting them together again, for tests
// that rewrite one field of a real file or build a hostile one; and the
// ssh-keygen calls that make and inspect the real ones.

#include "support/process.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::test {

// Byte strings are held in std::string for easy slicing.
std::string wire_u32(std::uint32_t v);
std::string wire_string(const std::string& s);

// The decoded blob between the armour lines, and back (70-column lines).
std::string unarmour(const std::string& text);
std::string armour(const std::string& blob);

struct KeyEnvelope {
    std::string cipher = "none";
    std::string kdf = "none";
    std::string kdf_options;
    std::uint32_t count = 1;
    std::string public_key;
    std::string section; // the private section, encrypted unless cipher is "none"
    std::string tag;     // after the section
};

// Splits a blob whose cipher has a tag of tag_len bytes.
KeyEnvelope split_envelope(const std::string& blob, std::size_t tag_len = 0);
std::string join_envelope(const KeyEnvelope& env);
std::string bcrypt_options(const std::string& salt, std::uint32_t rounds);

struct PrivateSection {
    std::uint32_t check1 = 0x5eed1234;
    std::uint32_t check2 = 0x5eed1234;
    std::string type = "ssh-ed25519";
    std::string public_key; // 32 bytes
    std::string secret;     // 64 bytes: seed, public key
    std::string comment;
    std::size_t block = 8;
    std::optional<std::string> padding; // nullopt: 1, 2, 3, ... to the block size
};
std::string join_private(const PrivateSection& p);

// A whole unprotected Ed25519 key file for seed (32 bytes) and public key.
std::string unprotected_key_text(const std::string& seed, const std::string& public_key,
                                 const std::string& comment);

// ssh-keygen -q -f <dir>/<name> with the given options; the private key's path.
std::string keygen(const TempDir& dir, const std::string& name, const std::vector<std::string>& options);
// ssh-keygen -y -P pass -f path, without its line feed.
std::string keygen_public_line(const std::string& path, const std::string& passphrase = "");
// The SHA256: fingerprint ssh-keygen -l -E sha256 gives for path.pub.
std::string keygen_fingerprint(const std::string& path);

} // namespace tavro::test
