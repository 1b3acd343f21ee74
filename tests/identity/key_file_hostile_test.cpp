// Damaged and hostile key files: every one ends in "not a valid key" or
// "wrong passphrase" (never a crash, an overread or a long computation).

#include "identity/openssh_key.hpp"
#include "key_kit.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <string>

namespace tavro {

using identity::INVALID_KEY_PREFIX;
using identity::MAX_KDF_ROUNDS;
using identity::MAX_KDF_SALT_LEN;
using identity::ONLY_ED25519;
using identity::parse_openssh_key;
using identity::WRONG_PASSPHRASE;

namespace {

using test::armour;
using test::join_envelope;
using test::join_private;
using test::KeyEnvelope;
using test::keygen;
using test::PrivateSection;
using test::TempDir;
using test::unarmour;
using test::wire_string;
using test::wire_u32;

const std::string PASS = "geheim";
const std::string WRONG(WRONG_PASSPHRASE);
const std::string ONLY(ONLY_ED25519);
// A fuzzing-sized bound, so a damaged round count cannot stall the sweep.
constexpr std::uint32_t SWEEP_MAX_ROUNDS = 8;

std::string random_bytes(std::size_t n)
{
    std::string s(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
    return s;
}

std::string outcome(std::string_view text, std::optional<std::string_view> pass = PASS,
                    std::uint32_t max_rounds = MAX_KDF_ROUNDS)
{
    auto r = parse_openssh_key(text, pass, max_rounds);
    return r ? std::string("(loaded)") : r.error();
}

bool is_invalid(const std::string& text)
{
    return text.starts_with(INVALID_KEY_PREFIX);
}

// Either loads, or says the file is invalid or the passphrase wrong.
::testing::AssertionResult acceptable(const std::string& result)
{
    if (result == "(loaded)" || is_invalid(result) || result == WRONG)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "unexpected: " << result;
}

// A sound unprotected key built from parts, to be damaged one part at a time.
struct Parts {
    std::string seed = random_bytes(32);
    std::string public_key = random_bytes(32); // not checked against the seed
    KeyEnvelope env;
    PrivateSection priv;
    std::optional<std::string> section; // replaces the one built from priv
    Parts()
    {
        env.public_key = wire_string("ssh-ed25519") + wire_string(public_key);
        priv.public_key = public_key;
        priv.secret = seed + public_key;
        priv.comment = "test@host";
    }
    std::string text() const
    {
        KeyEnvelope e = env;
        e.section = section.value_or(join_private(priv));
        return armour(join_envelope(e));
    }
};

TEST(HostileKey, SoundPartsLoad)
{
    Parts p;
    auto key = parse_openssh_key(p.text(), std::nullopt);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->comment, "test@host");
    EXPECT_EQ(std::string(key->secret->seed.begin(), key->secret->seed.end()), p.seed);
}

TEST(HostileKey, DamagedEnvelopeIsInvalid)
{
    struct Case {
        const char* what;
        void (*damage)(Parts&);
    } cases[] = {
        {"no keys", [](Parts& p) { p.env.count = 0; }},
        {"two keys", [](Parts& p) { p.env.count = 2; }},
        {"unknown cipher", [](Parts& p) { p.env.cipher = "rijndael-cbc@lysator.liu.se"; }},
        {"unknown kdf", [](Parts& p) { p.env.kdf = "scrypt"; }},
        {"kdf without cipher",
         [](Parts& p) {
             p.env.kdf = "bcrypt";
             p.env.kdf_options = test::bcrypt_options("salt", 4);
         }},
        {"cipher without kdf", [](Parts& p) { p.env.cipher = "aes256-ctr"; }},
        {"section not whole blocks", [](Parts& p) { p.section = join_private(p.priv) + "x"; }},
        {"empty section", [](Parts& p) { p.section = ""; }},
        {"bytes after the section", [](Parts& p) { p.env.tag = "!"; }},
        {"check integers differ", [](Parts& p) { p.priv.check2 ^= 1; }},
        {"padding wrong", [](Parts& p) { p.priv.padding = "\x01\x02\x04\x04"; }},
        {"padding of zeros", [](Parts& p) { p.priv.padding = std::string(4, '\0'); }},
        {"unknown key type", [](Parts& p) { p.priv.type = "ssh-ed25520"; }},
        {"short public key", [](Parts& p) { p.priv.public_key.pop_back(); }},
        {"short secret", [](Parts& p) { p.priv.secret.pop_back(); }},
        {"NUL in comment", [](Parts& p) { p.priv.comment = std::string("a\0b", 3); }},
    };
    for (const auto& c : cases) {
        Parts p;
        c.damage(p);
        for (auto pass : {std::optional<std::string_view>{}, std::optional<std::string_view>{PASS}})
            EXPECT_TRUE(is_invalid(outcome(p.text(), pass))) << c.what << ": " << outcome(p.text(), pass);
    }
}

TEST(HostileKey, KnownOtherTypesAreNotSupported)
{
    for (const char* type : {"ssh-rsa", "sk-ssh-ed25519@openssh.com", "ssh-ed25519-cert-v01@openssh.com"}) {
        Parts p;
        p.priv.type = type;
        EXPECT_EQ(outcome(p.text()), ONLY) << type;
    }
}

TEST(HostileKey, CommentWithInvalidUtf8IsDecodedLossily)
{
    Parts p;
    p.priv.comment = "a\xff"
                     "b";
    auto key = parse_openssh_key(p.text(), std::nullopt);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->comment, "a\xef\xbf\xbd"
                            "b");
}

// Bounds on the key derivation are checked with the envelope, before any
// passphrase is asked for or any work is done.
TEST(HostileKey, AbsurdKdfParametersAreInvalid)
{
    struct Case {
        const char* what;
        std::string options;
    } cases[] = {
        {"zero rounds", test::bcrypt_options("salt", 0)},
        {"rounds above the bound", test::bcrypt_options("salt", MAX_KDF_ROUNDS + 1)},
        {"2^32-1 rounds", test::bcrypt_options("salt", 0xffffffff)},
        {"empty salt", test::bcrypt_options("", 16)},
        {"salt above the bound", test::bcrypt_options(std::string(MAX_KDF_SALT_LEN + 1, 's'), 16)},
        {"salt length past the end", wire_u32(0xfffffff0) + "salt" + wire_u32(16)},
        {"rounds missing", wire_string("salt")},
    };
    for (const auto& c : cases) {
        Parts p;
        p.env.cipher = "aes256-ctr";
        p.env.kdf = "bcrypt";
        p.env.kdf_options = c.options;
        p.priv.block = 16;
        for (auto pass : {std::optional<std::string_view>{}, std::optional<std::string_view>{PASS}})
            EXPECT_TRUE(is_invalid(outcome(p.text(), pass))) << c.what;
    }
}

TEST(HostileKey, DamagedArmourIsInvalid)
{
    const std::string good = Parts().text();
    const std::string body = good.substr(good.find('\n') + 1);
    const std::string cases[] = {
        body,                                                // no begin line
        good.substr(0, good.rfind("-----END")),              // no end line
        "tekst ervoor\n" + good,                             // something before the block
        std::string(good).insert(good.find('\n') + 10, "*"), // not Base64
        std::string(good).insert(good.find('\n') + 10, " "), // a space inside a line
        "-----BEGIN PRIVATE KEY-----\n" + body,              // another label
    };
    for (const auto& text : cases)
        EXPECT_TRUE(is_invalid(outcome(text))) << text.substr(0, 60);
}

TEST(HostileKey, HarmlessLayoutIsAccepted)
{
    std::string good = Parts().text();
    std::string crlf;
    for (char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const auto& text : {crlf, "\n\n" + good, good + "na het blok\n", good.substr(0, good.size() - 1)})
        EXPECT_EQ(outcome(text, std::nullopt), "(loaded)");
}

// --- sweeps over real files ---------------------------------------------------

class SweptKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // "test@host" leaves padding in both the 8- and the 16-byte layout.
        plain_ = unarmour(
            test::read_text_file(keygen(*dir_, "plain", {"-t", "ed25519", "-N", "", "-C", "test@host"})));
        ctr_ = unarmour(test::read_text_file(keygen(
            *dir_, "ctr", {"-t", "ed25519", "-Z", "aes256-ctr", "-N", PASS, "-a", "1", "-C", "test@host"})));
    }
    static void TearDownTestSuite() { delete dir_; }
    static inline TempDir* dir_ = nullptr;
    static inline std::string plain_, ctr_;
};

TEST_F(SweptKeys, EveryTruncationIsInvalid)
{
    for (const auto* blob : {&plain_, &ctr_})
        for (std::size_t n = 0; n < blob->size(); ++n) {
            auto result = outcome(armour(blob->substr(0, n)), PASS, SWEEP_MAX_ROUNDS);
            ASSERT_TRUE(is_invalid(result)) << "cut at " << n << ": " << result;
        }
}

TEST_F(SweptKeys, EveryFlippedByteIsHandled)
{
    for (std::size_t i = 0; i < plain_.size(); ++i)
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            std::string blob = plain_;
            blob[i] = static_cast<char>(blob[i] ^ mask);
            ASSERT_TRUE(acceptable(outcome(armour(blob), PASS, SWEEP_MAX_ROUNDS))) << "byte " << i;
        }
}

// Every 4-byte window set to lengths that point past the end or wrap around.
// In the protected file only the windows that reach a length or count field
// are tried: elsewhere (public key, ciphertext) a change costs a key
// derivation and says nothing new.
TEST_F(SweptKeys, HostileLengthsAtEveryOffsetAreHandled)
{
    const auto env = test::split_envelope(ctr_);
    const std::size_t public_key_at = ctr_.size() - env.section.size() - 4 - env.public_key.size();
    const std::size_t section_length_at = ctr_.size() - env.section.size() - 4;
    auto worth_trying = [&](const std::string* blob, std::size_t i) {
        return blob == &plain_ || i < public_key_at ||
               (i + 4 > section_length_at && i < section_length_at + 4);
    };
    for (const auto* blob : {&plain_, &ctr_})
        for (std::size_t i = 0; i + 4 <= blob->size(); ++i) {
            if (!worth_trying(blob, i))
                continue;
            for (std::uint32_t v :
                 {0xffffffffu, 0x80000000u, 0x7fffffffu, static_cast<std::uint32_t>(blob->size())}) {
                std::string damaged = *blob;
                damaged.replace(i, 4, wire_u32(v));
                ASSERT_TRUE(acceptable(outcome(armour(damaged), PASS, SWEEP_MAX_ROUNDS))) << "offset " << i;
            }
        }
}

// AES-CTR lets a test change chosen plaintext bytes of a real file: the
// checks after decryption are the ones that run.
TEST_F(SweptKeys, ChecksAfterDecryptionRun)
{
    auto env = test::split_envelope(ctr_);
    ASSERT_EQ(outcome(armour(ctr_)), "(loaded)");
    KeyEnvelope check = env;
    check.section[0] = static_cast<char>(check.section[0] ^ 1);
    EXPECT_EQ(outcome(armour(join_envelope(check))), WRONG);
    KeyEnvelope padding = env;
    padding.section.back() = static_cast<char>(padding.section.back() ^ 1);
    EXPECT_TRUE(is_invalid(outcome(armour(join_envelope(padding)))));
}

TEST(HostileKey, TamperedAuthenticatedCiphertextIsAWrongPassphrase)
{
    TempDir dir;
    for (const char* cipher : {"aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
        auto blob = unarmour(test::read_text_file(keygen(
            dir, std::string(cipher).substr(0, 6), {"-t", "ed25519", "-Z", cipher, "-N", PASS, "-a", "1"})));
        ASSERT_EQ(outcome(armour(blob)), "(loaded)") << cipher;
        auto env = test::split_envelope(blob, 16);
        KeyEnvelope body = env, tag = env;
        body.section.back() = static_cast<char>(body.section.back() ^ 1);
        tag.tag[0] = static_cast<char>(tag.tag[0] ^ 1);
        EXPECT_EQ(outcome(armour(join_envelope(body))), WRONG) << cipher;
        EXPECT_EQ(outcome(armour(join_envelope(tag))), WRONG) << cipher;
    }
}

} // namespace
} // namespace tavro
