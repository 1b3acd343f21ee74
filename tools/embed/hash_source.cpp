#include "hash_source.hpp"

#include <openssl/evp.h>

#include <array>

namespace tavro::embed {

namespace {

constexpr std::size_t SHA256_LENGTH = 32;
// 32 bytes are 44 Base64 characters with padding; EVP_EncodeBlock adds a NUL.
constexpr std::size_t BASE64_LENGTH = 44;

} // namespace

Result<std::string> sha256_hash_source(std::span<const std::uint8_t> script)
{
    std::array<unsigned char, SHA256_LENGTH> digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(script.data(), script.size(), digest.data(), &digest_length, EVP_sha256(), nullptr) != 1 ||
        digest_length != digest.size())
        return fail("SHA-256 van het script mislukt");
    std::array<unsigned char, BASE64_LENGTH + 1> text{};
    if (EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest.size())) !=
        static_cast<int>(BASE64_LENGTH))
        return fail("Base64 van de scripthash mislukt");
    return "'sha256-" + std::string(reinterpret_cast<const char*>(text.data()), BASE64_LENGTH) + "'";
}

} // namespace tavro::embed
