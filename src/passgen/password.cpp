/*
 * Builds random passwords by rejection sampling. random_password clamps the length, fills a
 * 64-byte block from the source, and append_usable keeps only bytes up to MAX_USABLE_RANDOM_BYTE,
 * mapping each onto the 67-character alphabet. The block is refilled until the password is long
 * enough, and BlockWiper wipes it on every exit.
 */
#include "passgen/password.hpp"

#include "platform/random.hpp"

#include <algorithm>
#include <array>

namespace tavro::passgen {

namespace {

static_assert(PASSWORD_ALPHABET.size() == 67);
static_assert((MAX_USABLE_RANDOM_BYTE + 1) % PASSWORD_ALPHABET.size() == 0,
              "the usable bytes must cover the alphabet a whole number of times");

using RandomBlock = std::array<std::uint8_t, RANDOM_BLOCK_SIZE>;

// Wipes the block on every path: its bytes are the password in another form.
struct BlockWiper {
    RandomBlock& block;
    ~BlockWiper() { secure_wipe(block.data(), block.size()); }
};

void append_usable(SecretString& password, const RandomBlock& block, std::size_t length)
{
    for (std::uint8_t byte : block) {
        if (password.size() == length)
            return;
        // Byte 130 gives 130 % 67 = 63. Bytes 201..255 are dropped because they would map to 0..54
        // and favour the first 55 characters.
        if (byte > MAX_USABLE_RANDOM_BYTE)
            continue;
        password.push_back(PASSWORD_ALPHABET[byte % PASSWORD_ALPHABET.size()]);
    }
}

} // namespace

Result<SecretString> random_password(std::size_t length)
{
    return random_password(length, platform::fill_random);
}

Result<SecretString> random_password(std::size_t length, const RandomSource& source)
{
    // A length of 0 gives 8, and 500 gives 128.
    const std::size_t n = std::clamp(length, MIN_PASSWORD_LENGTH, MAX_PASSWORD_LENGTH);
    SecretString password;
    password.reserve(n);
    RandomBlock block{};
    BlockWiper wiper{block};
    while (password.size() < n) {
        if (auto drawn = source(block); !drawn)
            return fail("Geen willekeur beschikbaar: " + drawn.error());
        append_usable(password, block, n);
    }
    return password;
}

} // namespace tavro::passgen
