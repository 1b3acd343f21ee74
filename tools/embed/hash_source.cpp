/*
 * Hashes the script in one OpenSSL digest call and returns an error instead of a string if it
 * fails.
 */
#include "hash_source.hpp"

#include "common/base64.hpp"

#include <openssl/evp.h>

#include <array>

namespace tavro::embed {

Result<std::string> sha256_hash_source(std::span<const std::uint8_t> script)
{
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(script.data(), script.size(), digest.data(), &digest_length, EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 van het script mislukt");
    // Only the first digest_length bytes (32 for SHA-256) are encoded, because the array is sized
    // for OpenSSL's largest digest.
    return "'sha256-" + base64_encode(std::span(digest).first(digest_length)) + "'";
}

} // namespace tavro::embed
