/*
 * Derives a key from a passphrase and salt. The passphrase is hashed once with SHA-512. Each
 * 32-byte block n starts from the salt digest SHA-512(salt || n), which is bcrypt-hashed. The
 * remaining rounds each rehash the previous hash and XOR it in. Blocks are computed two lanes at a
 * time on BlowfishLanes, then their bytes are interleaved into the key by scatter. Every
 * intermediate lives in a Wiped, so it is cleared when it leaves scope.
 */
#include "identity/bcrypt_pbkdf.hpp"

#include "common/secret.hpp"
#include "identity/blowfish.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace tavro::identity {

namespace {

constexpr std::size_t HASH_WORDS = 8;
constexpr std::size_t HASH_LEN = HASH_WORDS * 4;
constexpr int EXPAND_ROUNDS = 64;
constexpr int ENCRYPT_ROUNDS = 64;
// The text that the bcrypt hash encrypts.
constexpr std::string_view MAGIC = "OxychromaticBlowfishSwatDynamite";

using Digest = std::array<std::uint8_t, SHA512_DIGEST_LENGTH>;
using Block = std::array<std::uint8_t, HASH_LEN>;

// A value wiped when it goes out of scope.
template <class T>
struct Wiped {
    T v{};
    Wiped() = default;
    // Copying is deleted so that no unwiped copy of a secret can exist.
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { secure_wipe(&v, sizeof v); }
};

void sha512(std::span<const std::uint8_t> data, Digest& out)
{
    SHA512(data.data(), data.size(), out.data());
}

std::array<std::uint32_t, HASH_WORDS> magic_words()
{
    std::array<std::uint32_t, HASH_WORDS> words{};
    for (std::size_t i = 0; i < HASH_WORDS; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            words[i] = (words[i] << 8) | static_cast<std::uint8_t>(MAGIC[4 * i + b]);
    return words;
}

template <std::size_t L>
void encrypt_magic(const BlowfishLanes<L>& bf, std::array<std::array<std::uint32_t, HASH_WORDS>, L>& cdata)
{
    // Each Blowfish call encrypts word pair b, b+1 of every lane at once. That is 64 rounds over 4
    // pairs.
    typename BlowfishLanes<L>::Words left{}, right{};
    for (int round = 0; round < ENCRYPT_ROUNDS; ++round)
        for (std::size_t b = 0; b < HASH_WORDS; b += 2) {
            for (std::size_t k = 0; k < L; ++k) {
                left[k] = cdata[k][b];
                right[k] = cdata[k][b + 1];
            }
            bf.encrypt(left, right);
            for (std::size_t k = 0; k < L; ++k) {
                cdata[k][b] = left[k];
                cdata[k][b + 1] = right[k];
            }
        }
    secure_wipe(left.data(), sizeof left);
    secure_wipe(right.data(), sizeof right);
}

// The bcrypt hash of one passphrase digest with L salt digests, lane k
// giving out[k]: the eksblowfish schedule, then 64 encryptions of MAGIC.
template <std::size_t L>
void bcrypt_hash(const Digest& sha2pass, const std::array<Digest, L>& sha2salt, std::array<Block, L>& out)
{
    BlowfishLanes<L> bf;
    typename BlowfishLanes<L>::Bytes salts{}, passes{};
    Wiped<std::array<BlowfishKeyWords, L>> salt_words;
    Wiped<BlowfishKeyWords> pass_words;
    // The passphrase digest is the same in every lane; only the salt digests differ.
    pass_words.v = blowfish_key_words(sha2pass);
    typename BlowfishLanes<L>::KeyWords salt_keys{}, pass_keys{};
    for (std::size_t k = 0; k < L; ++k) {
        salts[k] = sha2salt[k];
        passes[k] = sha2pass;
        salt_words.v[k] = blowfish_key_words(sha2salt[k]);
        salt_keys[k] = &salt_words.v[k];
        pass_keys[k] = &pass_words.v;
    }
    // One combined expansion with salt and passphrase comes first. Then, 64 times, the salt keys
    // are expanded and then the passphrase keys, in that order.
    bf.expand_state(salts, passes);
    for (int i = 0; i < EXPAND_ROUNDS; ++i) {
        bf.expand0_state(salt_keys);
        bf.expand0_state(pass_keys);
    }
    Wiped<std::array<std::array<std::uint32_t, HASH_WORDS>, L>> cdata;
    cdata.v.fill(magic_words());
    encrypt_magic(bf, cdata.v);
    // Output words are written low byte first, the reverse of the order used to pack MAGIC.
    for (std::size_t k = 0; k < L; ++k)
        for (std::size_t i = 0; i < HASH_WORDS; ++i)
            for (std::size_t b = 0; b < 4; ++b)
                out[k][4 * i + b] = static_cast<std::uint8_t>(cdata.v[k][i] >> (8 * b));
}

// Output blocks first, first + 1, ... (L of them) after all rounds: each is
// the XOR of the bcrypt hashes of a chain of salts that starts from
// SHA-512(salt || block number).
template <std::size_t L>
void derive_blocks(const Digest& sha2pass, std::span<const std::uint8_t> salt, std::uint32_t first,
                   std::uint32_t rounds, std::array<Block, L>& out)
{
    Wiped<std::array<Digest, L>> sha2salt;
    Wiped<std::array<Block, L>> tmp;
    std::vector<std::uint8_t> counted(salt.begin(), salt.end());
    // Four bytes are appended for the block counter, big-endian. Block 1 appends 00 00 00 01.
    counted.resize(salt.size() + 4);
    for (std::size_t k = 0; k < L; ++k) {
        std::uint32_t count = first + static_cast<std::uint32_t>(k);
        for (std::size_t b = 0; b < 4; ++b)
            counted[salt.size() + b] = static_cast<std::uint8_t>(count >> (24 - 8 * b));
        sha512(counted, sha2salt.v[k]);
    }
    bcrypt_hash(sha2pass, sha2salt.v, tmp.v);
    // The first hash is the starting output. Each later round uses SHA-512 of the previous round's
    // hash as its salt digest.
    out = tmp.v;
    for (std::uint32_t round = 1; round < rounds; ++round) {
        for (std::size_t k = 0; k < L; ++k)
            sha512(tmp.v[k], sha2salt.v[k]);
        bcrypt_hash(sha2pass, sha2salt.v, tmp.v);
        for (std::size_t k = 0; k < L; ++k)
            for (std::size_t i = 0; i < HASH_LEN; ++i)
                out[k][i] ^= tmp.v[k][i];
    }
}

// Block number count (from 1) owns the key bytes count - 1, count - 1 + stride, ...
void scatter(const Block& block, std::uint32_t count, std::size_t stride, std::span<std::uint8_t> key)
{
    // With a 48-byte key the stride is 2: block 1 fills bytes 0, 2, 4, … and block 2 fills bytes
    // 1, 3, 5, …. Each block writes 24 bytes, and its remaining bytes go unused.
    for (std::size_t i = 0, dest = count - 1; dest < key.size(); ++i, dest += stride)
        key[dest] = block[i];
}

} // namespace

bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                  std::uint32_t rounds, std::span<std::uint8_t> key)
{
    // The key is zeroed first, so a refused call leaves it all zeros.
    std::fill(key.begin(), key.end(), std::uint8_t{0});
    if (rounds < 1 || passphrase.empty() || salt.empty() || key.empty() ||
        key.size() > BCRYPT_PBKDF_MAX_KEY_LEN || salt.size() > BCRYPT_PBKDF_MAX_SALT_LEN)
        return false;
    // This is the block count, ceil(key / 32): 32 bytes gives 1, 48 gives 2, 1024 gives 32.
    const std::size_t stride = (key.size() + HASH_LEN - 1) / HASH_LEN;
    Wiped<Digest> sha2pass;
    sha512(passphrase, sha2pass.v);
    // The blocks are independent of each other: derive them two at a time.
    std::uint32_t count = 1;
    // Pairs are taken while two blocks remain. With a stride of 3, blocks 1 and 2 are done
    // together, then block 3 alone below.
    for (; count + 1 <= stride; count += 2) {
        Wiped<std::array<Block, 2>> out;
        derive_blocks<2>(sha2pass.v, salt, count, rounds, out.v);
        scatter(out.v[0], count, stride, key);
        scatter(out.v[1], count + 1, stride, key);
    }
    if (count <= stride) {
        Wiped<std::array<Block, 1>> out;
        derive_blocks<1>(sha2pass.v, salt, count, rounds, out.v);
        scatter(out.v[0], count, stride, key);
    }
    return true;
}

} // namespace tavro::identity
