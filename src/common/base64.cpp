/*
 * Base64 encoding and strict decoding over OpenSSL's block routines; the unpadded form is the
 * padded one with its trailing '=' trimmed.
 */
#include "common/base64.hpp"

#include <openssl/evp.h>

namespace tavro {

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    // EVP_EncodeBlock writes four characters per started three-byte group plus a terminating NUL:
    // 5 bytes need 4*2+1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so 9 shrinks to 8.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes)
{
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // '=' is accepted only in the last two positions.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || (c == '=' && i + 2 >= text.size());
        if (!ok)
            return std::nullopt;
    }
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    if (pad == 1 && text.size() >= 2 && text[text.size() - 2] == '=')
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts three bytes per four characters, padding included, so the pad is
    // taken off: eight characters ending in '==' give 6 - 2 = 4 bytes.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

} // namespace tavro
