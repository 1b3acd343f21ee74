/*
 * Builds and uses an Ed25519 SSH identity: its fingerprint, public key line and public key blob,
 * and the signature blob for a Signer. Signing with a local secret rebuilds an OpenSSL key from
 * the 32-byte seed on each call through seed_key, signs the whole message in one pass, and wraps
 * the 64-byte signature in SSH wire strings. A Signer without a secret hands its public key blob
 * and the data to agent_sign instead.
 */
#include "identity/signer.hpp"

#include "common/base64.hpp"
#include "common/secret.hpp"
#include "wire/wire_writer.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <utility>

namespace tavro::identity {

using wire::WireWriter;

Ed25519Secret::~Ed25519Secret()
{
    // Only the seed is wiped; the public key half is not secret.
    secure_wipe(seed.data(), seed.size());
}

std::string key_fingerprint(std::span<const std::uint8_t> blob)
{
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(blob.data(), blob.size(), digest.data());
    // SHA-256 gives 32 bytes, which is 43 unpadded Base64 characters, so with the 7-character
    // prefix the result is 50 characters.
    return "SHA256:" + base64_encode_unpadded(digest);
}

std::string public_key_line(const Signer& signer)
{
    std::string line = "ssh-ed25519 " + base64_encode(signer.public_key);
    if (!signer.comment.empty()) {
        line.push_back(' ');
        line.append(signer.comment);
    }
    return line;
}

std::vector<std::uint8_t> ed25519_public_blob(std::span<const std::uint8_t, ED25519_KEY_LEN> public_key)
{
    WireWriter w;
    // Each wire string is a 4-byte length and its bytes: 4 + 11 for the type name, then 4 + 32 for
    // the key, 51 in all.
    w.reserve(51);
    w.put_string(SSH_ED25519);
    w.put_string(std::span<const std::uint8_t>(public_key));
    return w.take();
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL expands the seed inside the key object and cleanses it when the
// object is freed, so the expanded secret never outlives these calls.
Result<PkeyPtr> seed_key(std::span<const std::uint8_t, ED25519_KEY_LEN> seed)
{
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key)
        return fail(std::string(ED25519_UNAVAILABLE));
    return key;
}

} // namespace

Result<std::array<std::uint8_t, ED25519_KEY_LEN>>
ed25519_public_from_seed(std::span<const std::uint8_t, ED25519_KEY_LEN> seed)
{
    auto key = seed_key(seed);
    if (!key)
        return fail(std::move(key.error()));
    std::array<std::uint8_t, ED25519_KEY_LEN> pub{};
    std::size_t len = pub.size();
    // The returned length is checked too, so a key whose public part is not 32 bytes fails rather
    // than leaving part of pub zero.
    if (EVP_PKEY_get_raw_public_key(key->get(), pub.data(), &len) != 1 || len != pub.size())
        return fail(std::string(ED25519_UNAVAILABLE));
    return pub;
}

Result<std::array<std::uint8_t, ED25519_SIG_LEN>> ed25519_sign(const Ed25519Secret& secret,
                                                               std::span<const std::uint8_t> message)
{
    auto key = seed_key(secret.seed);
    if (!key)
        return fail(std::move(key.error()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::array<std::uint8_t, ED25519_SIG_LEN> sig{};
    std::size_t len = sig.size();
    // A null digest selects pure Ed25519, which signs the whole message in the one-shot
    // EVP_DigestSign; any length other than 64 counts as a failure.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != sig.size())
        return fail(std::string(ED25519_SIGNING_FAILED));
    return sig;
}

namespace {

Result<std::vector<std::uint8_t>> key_signature_blob(const Ed25519Secret& secret,
                                                     std::span<const std::uint8_t> data)
{
    auto signature = ed25519_sign(secret, data);
    if (!signature)
        return fail(std::move(signature.error()));
    WireWriter w;
    // Same layout as the public key blob but with the 64-byte signature: 4 + 11 + 4 + 64 = 83
    // bytes.
    w.put_string(SSH_ED25519);
    w.put_string(std::span<const std::uint8_t>(*signature));
    return w.take();
}

} // namespace

Result<std::vector<std::uint8_t>> sign_with_identity(const Signer& signer, std::span<const std::uint8_t> data)
{
    if (signer.secret)
        return key_signature_blob(*signer.secret, data);
    return agent_sign(signer.public_key, data);
}

} // namespace tavro::identity
