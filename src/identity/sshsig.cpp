/*
 * Builds the SSHSIG pieces for a nonce: the bytes to be signed, the structure that carries the
 * signature, and its armoured text. The caller signs the output of sshsig_signed_data, then passes
 * the public key blob and the signature blob to sshsig_blob, and that result to sshsig_armor.
 */
#include "identity/sshsig.hpp"

#include "common/base64.hpp"
#include "wire/wire_writer.hpp"

#include <openssl/sha.h>

#include <array>

namespace tavro::identity {

using wire::WireWriter;

namespace {

constexpr std::string_view SSHSIG_MAGIC = "SSHSIG";
constexpr std::uint32_t SSHSIG_VERSION = 1;
constexpr std::string_view SSHSIG_RESERVED = "";
constexpr std::string_view ARMOR_BEGIN = "-----BEGIN SSH SIGNATURE-----\n";
constexpr std::string_view ARMOR_END = "-----END SSH SIGNATURE-----\n";

} // namespace

std::vector<std::uint8_t> sshsig_signed_data(std::string_view nonce)
{
    std::array<std::uint8_t, SHA512_DIGEST_LENGTH> digest{};
    SHA512(reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), digest.data());
    WireWriter w;
    // The magic goes in raw, without a length, and the other fields are wire strings: 6 + 9 + 4 +
    // 10 + 68 = 97 bytes.
    w.put_raw(SSHSIG_MAGIC);
    w.put_string(SSHSIG_NAMESPACE);
    w.put_string(SSHSIG_RESERVED);
    w.put_string(SSHSIG_HASH);
    w.put_string(std::span<const std::uint8_t>(digest));
    return w.take();
}

std::vector<std::uint8_t> sshsig_blob(std::span<const std::uint8_t> public_key,
                                      std::span<const std::uint8_t> signature_blob)
{
    WireWriter w;
    w.put_raw(SSHSIG_MAGIC);
    w.put_u32(SSHSIG_VERSION);
    w.put_string(public_key);
    w.put_string(SSHSIG_NAMESPACE);
    w.put_string(SSHSIG_RESERVED);
    w.put_string(SSHSIG_HASH);
    w.put_string(signature_blob);
    return w.take();
}

std::string sshsig_armor(std::span<const std::uint8_t> sshsig)
{
    std::string base64 = base64_encode(sshsig);
    std::string out(ARMOR_BEGIN);
    // Lines are 70 characters, the last one possibly shorter: an SSHSIG of 175 bytes gives 236
    // Base64 characters, so lines of 70, 70, 70 and 26. Empty input leaves only the two armour
    // lines.
    for (std::size_t pos = 0; pos < base64.size(); pos += SIGNATURE_LINE_WIDTH) {
        out.append(base64, pos, SIGNATURE_LINE_WIDTH);
        out.push_back('\n');
    }
    out.append(ARMOR_END);
    return out;
}

} // namespace tavro::identity
