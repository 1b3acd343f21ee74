// libcrypto is opened on first use instead of at start-up: a command that
// neither reads a key nor signs (--version, help, config) need not load it.
// Each function below stands in for libcrypto's own and forwards to it. The
// program cannot work without it: when it is missing, the process ends.

#include "lazy/lazy_library.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

TAVRO_LAZY_LIBRARY(crypto, "libcrypto.so.3")

#define TAVRO_CRYPTO_FORWARD(ret, name, params, args) \
    TAVRO_LAZY_FORWARD(crypto, ::tavro::lazy::end_process, ret, name, params, args)

// The formatter reads a parameter list among a macro's arguments as a product
// (`Display * d`): these lists keep their own layout.
// clang-format off
// The tray application switches libcrypto's clean-up at exit off before its
// first use, so that a worker still signing when the process ends is not left
// with freed locks.
TAVRO_CRYPTO_FORWARD(int, OPENSSL_init_crypto, (uint64_t opts, const OPENSSL_INIT_SETTINGS* settings),
                     (opts, settings))
TAVRO_CRYPTO_FORWARD(unsigned char*, SHA256, (const unsigned char* d, size_t n, unsigned char* md), (d, n, md))
TAVRO_CRYPTO_FORWARD(unsigned char*, SHA512, (const unsigned char* d, size_t n, unsigned char* md), (d, n, md))
TAVRO_CRYPTO_FORWARD(int, CRYPTO_memcmp, (const void* a, const void* b, size_t len), (a, b, len))
TAVRO_CRYPTO_FORWARD(int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))
TAVRO_CRYPTO_FORWARD(int, EVP_DecodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))

TAVRO_CRYPTO_FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
TAVRO_CRYPTO_FORWARD(void, EVP_MD_CTX_free, (EVP_MD_CTX* ctx), (ctx))
TAVRO_CRYPTO_FORWARD(int, EVP_DigestSignInit,
                     (EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
                     (ctx, pctx, type, e, pkey))
TAVRO_CRYPTO_FORWARD(int, EVP_DigestSign,
                     (EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen),
                     (ctx, sig, siglen, tbs, tbslen))
TAVRO_CRYPTO_FORWARD(EVP_PKEY*, EVP_PKEY_new_raw_private_key,
                     (int type, ENGINE* e, const unsigned char* priv, size_t len), (type, e, priv, len))
TAVRO_CRYPTO_FORWARD(int, EVP_PKEY_get_raw_public_key, (const EVP_PKEY* pkey, unsigned char* pub, size_t* len),
                     (pkey, pub, len))
TAVRO_CRYPTO_FORWARD(void, EVP_PKEY_free, (EVP_PKEY* pkey), (pkey))

TAVRO_CRYPTO_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
TAVRO_CRYPTO_FORWARD(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX* ctx), (ctx))
TAVRO_CRYPTO_FORWARD(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr),
                     (ctx, type, arg, ptr))
TAVRO_CRYPTO_FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX* ctx, int pad), (ctx, pad))
TAVRO_CRYPTO_FORWARD(int, EVP_DecryptInit_ex,
                     (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv),
                     (ctx, type, impl, key, iv))
TAVRO_CRYPTO_FORWARD(int, EVP_DecryptUpdate,
                     (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                     (ctx, out, outl, in, inl))
TAVRO_CRYPTO_FORWARD(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl),
                     (ctx, outm, outl))
TAVRO_CRYPTO_FORWARD(int, EVP_EncryptInit_ex,
                     (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, ENGINE* impl, const unsigned char* key,
                      const unsigned char* iv),
                     (ctx, type, impl, key, iv))
TAVRO_CRYPTO_FORWARD(int, EVP_EncryptUpdate,
                     (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                     (ctx, out, outl, in, inl))
TAVRO_CRYPTO_FORWARD(unsigned char*, EVP_Q_mac,
                     (OSSL_LIB_CTX* libctx, const char* name, const char* propq, const char* subalg,
                      const OSSL_PARAM* params, const void* key, size_t keylen, const unsigned char* data,
                      size_t datalen, unsigned char* out, size_t outsize, size_t* outlen),
                     (libctx, name, propq, subalg, params, key, keylen, data, datalen, out, outsize, outlen))

TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_128_cbc, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_192_cbc, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_256_cbc, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_128_ctr, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_192_ctr, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_256_ctr, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_128_gcm, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_aes_256_gcm, (void), ())
TAVRO_CRYPTO_FORWARD(const EVP_CIPHER*, EVP_chacha20, (void), ())
// clang-format on
