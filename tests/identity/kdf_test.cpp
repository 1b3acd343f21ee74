// Blowfish and bcrypt_pbkdf against published vectors and against OpenSSL's
// own Blowfish; the key files that ssh-keygen encrypts test the rest.

#define OPENSSL_SUPPRESS_DEPRECATED // BF_* is the reference here
#include "identity/bcrypt_pbkdf.hpp"
#include "identity/blowfish.hpp"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/rand.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

using identity::bcrypt_pbkdf;
using identity::BCRYPT_PBKDF_MAX_KEY_LEN;
using identity::Blowfish;
using identity::blowfish_key_words;
using identity::BlowfishKeyWords;
using identity::BlowfishLanes;

namespace {

std::vector<std::uint8_t> unhex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

std::uint64_t encrypt_block(std::span<const std::uint8_t> key, std::uint64_t block)
{
    Blowfish bf;
    BlowfishKeyWords words = blowfish_key_words(key);
    bf.expand0_state({&words});
    Blowfish::Words l{static_cast<std::uint32_t>(block >> 32)}, r{static_cast<std::uint32_t>(block)};
    bf.encrypt(l, r);
    return (std::uint64_t{l[0]} << 32) | r[0];
}

// Blowfish's key set-up is the initial state followed by Expand0State.
TEST(Blowfish, MatchesPublishedVectors)
{
    struct Case {
        const char* key;
        std::uint64_t plain;
        std::uint64_t cipher;
    };
    const Case cases[] = {
        {"0000000000000000", 0x0000000000000000, 0x4ef997456198dd78},
        {"ffffffffffffffff", 0xffffffffffffffff, 0x51866fd5b85ecb8a},
        {"3000000000000000", 0x1000000000000001, 0x7d856f9a613063f2},
        {"0123456789abcdef", 0x1111111111111111, 0x61f9c3802281b096},
        {"fedcba9876543210", 0x0123456789abcdef, 0x0aceab0fc6a0a28d},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encrypt_block(unhex(c.key), c.plain), c.cipher) << c.key;
}

TEST(Blowfish, MatchesOpenSslForRandomKeysOfEveryLength)
{
    for (int len = 1; len <= 72; ++len) {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(len));
        std::uint8_t block[8];
        ASSERT_EQ(RAND_bytes(key.data(), len), 1);
        ASSERT_EQ(RAND_bytes(block, sizeof block), 1);
        BF_KEY ref;
        BF_set_key(&ref, len, key.data());
        std::uint8_t expected[8];
        BF_ecb_encrypt(block, expected, &ref, BF_ENCRYPT);
        std::uint64_t plain = 0, want = 0;
        for (int i = 0; i < 8; ++i) {
            plain = (plain << 8) | block[i];
            want = (want << 8) | expected[i];
        }
        EXPECT_EQ(encrypt_block(key, plain), want) << "key length " << len;
    }
}

TEST(Blowfish, TwoLanesEqualTwoSingleStates)
{
    const auto key_a = bytes("first key"), key_b = bytes("another, longer second key");
    const auto data_a = bytes("salt one"), data_b = bytes("s2");
    BlowfishLanes<2> pair;
    pair.expand_state({data_a, data_b}, {key_a, key_b});
    BlowfishKeyWords wa = blowfish_key_words(key_b), wb = blowfish_key_words(data_a);
    pair.expand0_state({&wa, &wb});
    BlowfishLanes<2>::Words l{1, 2}, r{3, 4};
    pair.encrypt(l, r);

    const std::vector<std::uint8_t>* data[] = {&data_a, &data_b};
    const std::vector<std::uint8_t>* key[] = {&key_a, &key_b};
    const BlowfishKeyWords* words[] = {&wa, &wb};
    for (std::size_t k = 0; k < 2; ++k) {
        Blowfish one;
        one.expand_state({*data[k]}, {*key[k]});
        one.expand0_state({words[k]});
        Blowfish::Words sl{static_cast<std::uint32_t>(1 + k)}, sr{static_cast<std::uint32_t>(3 + k)};
        one.encrypt(sl, sr);
        EXPECT_EQ(sl[0], l[k]) << "lane " << k;
        EXPECT_EQ(sr[0], r[k]) << "lane " << k;
    }
}

// OpenBSD's regression vectors for bcrypt_pbkdf.
TEST(BcryptPbkdf, MatchesOpenBsdVectors)
{
    struct Case {
        std::string pass;
        std::string salt;
        std::uint32_t rounds;
        const char* key;
    };
    const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit, "
                              "sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. "
                              "Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris "
                              "nisi ut aliquip ex ea commodo consequat. "
                              "Duis aute irure dolor in reprehenderit in voluptate velit esse cillum "
                              "dolore eu fugiat nulla pariatur. Excepteur sint occaecat cupidatat non "
                              "proident, sunt in culpa qui officia deserunt mollit anim id est laborum.";
    using namespace std::string_literals;
    const Case cases[] = {
        {"password", "salt", 4, "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
        {"password", "\0"s, 4, "c12b566235eee04c212598970a579a67"},
        {"\0"s, "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
        {"password\0"s, "salt\0"s, 4, "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
        {"pass\0wor"s, "sa\0l"s, 4, "c2bffd9db38f6569efef4372f4de83c0"},
        {"pass\0word"s, "sa\0lt"s, 4, "4ba4ac3925c0e8d7f0cdb6bb1684a56f"},
        {"password", "salt", 8,
         "e1367ec5151a33faac4cc1c144cd23fa15d5548493ecc99b9b5d9c0d3b27bec76227ea66088b849b20ab"
         "7aa478010246e74bba51723fefa9f9474d6508845e8d"},
        {"password", "salt", 42, "833cf0dcf56db65608e8f0dc0ce882bd"},
        {lorem, "salis\0"s, 8, "10978b07253df57f71a162eb0e8ad30a"},
    };
    for (const auto& c : cases) {
        const auto want = unhex(c.key);
        std::vector<std::uint8_t> key(want.size());
        ASSERT_TRUE(bcrypt_pbkdf(bytes(c.pass), bytes(c.salt), c.rounds, key));
        EXPECT_EQ(key, want) << c.rounds << " rounds, " << want.size() << " bytes";
    }
}

// Output blocks are derived two at a time, an odd last one alone: block n
// must not depend on which path made it. Block n owns bytes n-1, n-1+stride, ...
TEST(BcryptPbkdf, BlockDoesNotDependOnItsPairing)
{
    std::vector<std::uint8_t> one(32), three(96), four(128);
    for (auto* key : {&one, &three, &four})
        ASSERT_TRUE(bcrypt_pbkdf(bytes("pw"), bytes("salt"), 2, *key));
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(three[3 * i], one[i]) << "block 1, byte " << i;              // paired vs alone
        EXPECT_EQ(four[4 * i + 2], three[3 * i + 2]) << "block 3, byte " << i; // alone vs paired
    }
}

TEST(BcryptPbkdf, RefusesWhatOpenBsdRefuses)
{
    std::vector<std::uint8_t> key(32, 0xaa);
    const auto pass = bytes("pw"), salt = bytes("salt");
    EXPECT_FALSE(bcrypt_pbkdf({}, salt, 4, key));
    EXPECT_EQ(key, std::vector<std::uint8_t>(32, 0)); // nothing of the old content stays
    EXPECT_FALSE(bcrypt_pbkdf(pass, {}, 4, key));
    EXPECT_FALSE(bcrypt_pbkdf(pass, salt, 0, key));
    EXPECT_FALSE(bcrypt_pbkdf(pass, salt, 4, {}));
    std::vector<std::uint8_t> too_long(BCRYPT_PBKDF_MAX_KEY_LEN + 1);
    EXPECT_FALSE(bcrypt_pbkdf(pass, salt, 1, too_long));
}

} // namespace
} // namespace tavro
