#include "identity/key_cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace tavro::identity {

namespace {

constexpr std::size_t AES_BLOCK = 16;
constexpr std::size_t GCM_IV_LEN = 12;
constexpr std::size_t AEAD_TAG_LEN = 16;
constexpr std::size_t CHACHA_KEY_LEN = 32;
constexpr std::size_t CHACHA_BLOCK = 64;
constexpr std::size_t CHACHA_IV_LEN = 16; // OpenSSL: 32-bit block counter, then the nonce
constexpr std::size_t POLY1305_KEY_LEN = 32;
constexpr std::size_t OPENSSH_DEFAULT_BLOCK = 8;

constexpr std::array<KeyCipher, 11> CIPHERS = {{
    {"none", CipherMode::None, 0, 0, OPENSSH_DEFAULT_BLOCK, 0},
    {"3des-cbc", CipherMode::Refused, 24, 8, 8, 0},
    {"aes128-cbc", CipherMode::Cbc, 16, AES_BLOCK, AES_BLOCK, 0},
    {"aes192-cbc", CipherMode::Cbc, 24, AES_BLOCK, AES_BLOCK, 0},
    {"aes256-cbc", CipherMode::Cbc, 32, AES_BLOCK, AES_BLOCK, 0},
    {"aes128-ctr", CipherMode::Ctr, 16, AES_BLOCK, AES_BLOCK, 0},
    {"aes192-ctr", CipherMode::Ctr, 24, AES_BLOCK, AES_BLOCK, 0},
    {"aes256-ctr", CipherMode::Ctr, 32, AES_BLOCK, AES_BLOCK, 0},
    {"aes128-gcm@openssh.com", CipherMode::Gcm, 16, GCM_IV_LEN, AES_BLOCK, AEAD_TAG_LEN},
    {"aes256-gcm@openssh.com", CipherMode::Gcm, 32, GCM_IV_LEN, AES_BLOCK, AEAD_TAG_LEN},
    // Two ChaCha20 keys; only the first (K_2 of the transport protocol) is
    // used here, the second encrypts packet lengths, which a key file lacks.
    {"chacha20-poly1305@openssh.com", CipherMode::ChaChaPoly, 2 * CHACHA_KEY_LEN, 0, 8, AEAD_TAG_LEN},
}};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); } // also cleanses the key schedule
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const EVP_CIPHER* aes_cipher(CipherMode mode, std::size_t key_len)
{
    const std::size_t i = key_len == 16 ? 0 : key_len == 24 ? 1 : 2;
    switch (mode) {
    case CipherMode::Cbc:
        return std::array{EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()}[i];
    case CipherMode::Ctr:
        return std::array{EVP_aes_128_ctr(), EVP_aes_192_ctr(), EVP_aes_256_ctr()}[i];
    case CipherMode::Gcm:
        return key_len == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

// AES in the given mode, without padding; a GCM tag is checked by the final step.
std::optional<SecretBytes> aes_decrypt(const KeyCipher& cipher, std::span<const std::uint8_t> key_iv,
                                       std::span<const std::uint8_t> ciphertext,
                                       std::span<const std::uint8_t> tag)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const std::uint8_t* key = key_iv.data();
    const std::uint8_t* iv = key_iv.data() + cipher.key_len;
    SecretBytes out(ciphertext.size() + AES_BLOCK);
    int n = 0;
    int last = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), aes_cipher(cipher.mode, cipher.key_len), nullptr, key, iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &n, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1)
        return std::nullopt;
    if (cipher.mode == CipherMode::Gcm &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                            const_cast<std::uint8_t*>(tag.data())) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

// ChaCha20 with the 64-bit counter and 64-bit nonce of OpenSSH's construction.
// OpenSSL's IV is a 32-bit counter and a 96-bit nonce; the key file's nonce
// (sequence number 0) and the small counters used here make the two agree:
// bytes 0-3 the block counter, all others zero.
bool chacha20(std::span<const std::uint8_t> key, std::uint8_t block_counter, std::span<std::uint8_t> data)
{
    std::array<std::uint8_t, CHACHA_IV_LEN> iv{};
    iv[0] = block_counter;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.data(), iv.data()) == 1 &&
           EVP_EncryptUpdate(ctx.get(), data.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
           static_cast<std::size_t>(n) == data.size();
}

// The Poly1305 key is the start of the keystream's block 0; the tag covers
// the ciphertext and is checked before anything is decrypted from block 1 on.
std::optional<SecretBytes> chachapoly_decrypt(std::span<const std::uint8_t> key_iv,
                                              std::span<const std::uint8_t> ciphertext,
                                              std::span<const std::uint8_t> tag)
{
    auto key = key_iv.first(CHACHA_KEY_LEN);
    SecretBytes poly_key(CHACHA_BLOCK, 0);
    if (!chacha20(key, 0, poly_key))
        return std::nullopt;
    std::array<std::uint8_t, AEAD_TAG_LEN> expected{};
    std::size_t len = 0;
    if (EVP_Q_mac(nullptr, "POLY1305", nullptr, nullptr, nullptr, poly_key.data(), POLY1305_KEY_LEN,
                  ciphertext.data(), ciphertext.size(), expected.data(), expected.size(), &len) == nullptr ||
        len != expected.size() || tag.size() != expected.size() ||
        CRYPTO_memcmp(expected.data(), tag.data(), expected.size()) != 0)
        return std::nullopt;
    SecretBytes out(ciphertext.begin(), ciphertext.end());
    if (!chacha20(key, 1, out))
        return std::nullopt;
    return out;
}

} // namespace

const KeyCipher* find_key_cipher(std::string_view name)
{
    for (const auto& c : CIPHERS)
        if (c.name == name)
            return &c;
    return nullptr;
}

std::optional<SecretBytes> decrypt_key_section(const KeyCipher& cipher, std::span<const std::uint8_t> key_iv,
                                               std::span<const std::uint8_t> ciphertext,
                                               std::span<const std::uint8_t> tag)
{
    if (key_iv.size() != cipher.key_len + cipher.iv_len || tag.size() != cipher.tag_len)
        return std::nullopt;
    switch (cipher.mode) {
    case CipherMode::Cbc:
    case CipherMode::Ctr:
    case CipherMode::Gcm:
        return aes_decrypt(cipher, key_iv, ciphertext, tag);
    case CipherMode::ChaChaPoly:
        return chachapoly_decrypt(key_iv, ciphertext, tag);
    case CipherMode::None:
    case CipherMode::Refused:
        break;
    }
    return std::nullopt;
}

} // namespace tavro::identity
