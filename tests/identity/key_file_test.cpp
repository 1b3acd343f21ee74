// Key files made by the real ssh-keygen: every cipher it offers, other key
// types, foreign formats and unreadable paths. Our fingerprint and public key
// line must equal what ssh-keygen says about the same file.

#include "identity/openssh_key.hpp"
#include "identity/signer.hpp"
#include "key_kit.hpp"
#include "platform/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tavro {

using identity::ed25519_public_from_seed;
using identity::INVALID_KEY_PREFIX;
using identity::key_fingerprint;
using identity::load_key_file;
using identity::ONLY_ED25519;
using identity::PASSPHRASE_NEEDED;
using identity::public_key_line;
using identity::Signer;
using identity::WRONG_PASSPHRASE;

namespace {

using test::keygen;
using test::keygen_fingerprint;
using test::keygen_public_line;
using test::TempDir;

// Spaces and non-ASCII letters: the passphrase's bytes are used unchanged.
const std::string PASS = "wacht wörd ✓";
const std::string WRONG(WRONG_PASSPHRASE);
const std::string ONLY(ONLY_ED25519);
const std::string NEEDED(PASSPHRASE_NEEDED);

std::string error_of(const Result<Signer>& r)
{
    return r ? std::string("(loaded)") : r.error();
}

bool starts_with_invalid(const std::string& text)
{
    return text.starts_with(INVALID_KEY_PREFIX);
}

// --- protected Ed25519 keys, one per cipher ---------------------------------

class ProtectedKey : public ::testing::TestWithParam<const char*> {};

TEST_P(ProtectedKey, OpensWithTheRightPassphraseOnly)
{
    TempDir dir;
    auto path = keygen(dir, "id",
                       {"-t", "ed25519", "-Z", GetParam(), "-N", PASS, "-a", "4", "-C", "sleutel van test"});

    auto signer = load_key_file(path, PASS);
    ASSERT_TRUE(signer) << signer.error();
    EXPECT_EQ(signer->comment, "sleutel van test");
    EXPECT_EQ(key_fingerprint(signer->public_key), keygen_fingerprint(path));
    EXPECT_EQ(public_key_line(*signer), keygen_public_line(path, PASS));

    EXPECT_EQ(error_of(load_key_file(path, std::nullopt)), NEEDED);
    EXPECT_EQ(error_of(load_key_file(path, "wachtwoord")), WRONG);
    EXPECT_EQ(error_of(load_key_file(path, "")), WRONG);
    EXPECT_EQ(error_of(load_key_file(path, PASS + " ")), WRONG); // not trimmed
}

INSTANTIATE_TEST_SUITE_P(EveryCipher, ProtectedKey,
                         ::testing::Values("aes128-cbc", "aes192-cbc", "aes256-cbc", "aes128-ctr",
                                           "aes192-ctr", "aes256-ctr", "aes128-gcm@openssh.com",
                                           "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('@')).erase(name.find('-'), 1);
                         });

TEST(KeyFile, TripleDesKeyIsProtectedButNeverOpens)
{
    TempDir dir;
    auto path = keygen(dir, "id", {"-t", "ed25519", "-Z", "3des-cbc", "-N", PASS, "-a", "2"});
    ASSERT_FALSE(keygen_public_line(path, PASS).empty()); // a sound file: ssh-keygen opens it
    EXPECT_EQ(error_of(load_key_file(path, std::nullopt)), NEEDED);
    EXPECT_EQ(error_of(load_key_file(path, PASS)), WRONG);
    EXPECT_EQ(error_of(load_key_file(path, "iets anders")), WRONG);
}

// --- unprotected keys -------------------------------------------------------

TEST(KeyFile, UnprotectedKeyIgnoresAGivenPassphrase)
{
    TempDir dir;
    auto path = keygen(dir, "id", {"-t", "ed25519", "-N", "", "-C", "gebruiker@host"});
    auto plain = load_key_file(path, std::nullopt);
    auto with_pass = load_key_file(path, "overbodig");
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(with_pass) << with_pass.error();
    EXPECT_EQ(plain->public_key, with_pass->public_key);
    EXPECT_EQ(key_fingerprint(plain->public_key), keygen_fingerprint(path));
    EXPECT_EQ(public_key_line(*plain), keygen_public_line(path));
}

TEST(KeyFile, SignerHoldsTheBlobAndTheSecretWithItsPublicKey)
{
    TempDir dir;
    auto path = keygen(dir, "id", {"-t", "ed25519", "-N", "", "-C", "x"});
    auto signer = load_key_file(path, std::nullopt);
    ASSERT_TRUE(signer) << signer.error();
    ASSERT_EQ(signer->public_key.size(), 51u);
    const std::string head(signer->public_key.begin(), signer->public_key.begin() + 19);
    EXPECT_EQ(head, test::wire_string("ssh-ed25519") + test::wire_u32(32));
    ASSERT_TRUE(signer->secret);
    EXPECT_TRUE(std::equal(signer->secret->public_key.begin(), signer->secret->public_key.end(),
                           signer->public_key.begin() + 19));
    auto derived = ed25519_public_from_seed(signer->secret->seed);
    ASSERT_TRUE(derived) << derived.error();
    EXPECT_EQ(*derived, signer->secret->public_key);
    const std::string fp = key_fingerprint(signer->public_key);
    EXPECT_EQ(fp.size(), 50u);
    EXPECT_EQ(fp.find('='), std::string::npos);
}

// The comment as stored, and the public key line exactly as ssh-keygen -y has it.
TEST(KeyFile, CommentsAndPublicKeyLines)
{
    const std::string comments[] = {"", " ", "gebruiker@host", "sleutel ✓ met spaties "};
    TempDir dir;
    int n = 0;
    for (const auto& comment : comments) {
        auto path = keygen(dir, "id" + std::to_string(n++), {"-t", "ed25519", "-N", "", "-C", comment});
        auto signer = load_key_file(path, std::nullopt);
        ASSERT_TRUE(signer) << signer.error();
        EXPECT_EQ(signer->comment, comment);
        const std::string line = public_key_line(*signer);
        EXPECT_EQ(line, keygen_public_line(path)) << "comment [" << comment << "]";
        EXPECT_EQ(line.size(), comment.empty() ? 80u : 81u + comment.size());
    }
}

// The file's stored public key is not trusted: the Signer carries the key
// that its secret gives.
TEST(KeyFile, StoredPublicKeyIsReplacedByTheDerivedOne)
{
    TempDir dir;
    auto mine = keygen(dir, "mine", {"-t", "ed25519", "-N", ""});
    auto other = keygen(dir, "other", {"-t", "ed25519", "-N", ""});
    auto env = test::split_envelope(test::unarmour(test::read_text_file(mine)));
    auto other_env = test::split_envelope(test::unarmour(test::read_text_file(other)));
    const std::string other_pub = other_env.public_key.substr(19);
    env.public_key = other_env.public_key;
    // In the private section too: the public key (after check ints and type) and the secret's second half.
    const std::size_t pub_at = 8 + 15 + 4;
    env.section.replace(pub_at, 32, other_pub);
    env.section.replace(pub_at + 32 + 4 + 32, 32, other_pub);
    const auto path = dir.file("mixed");
    test::write_text_file(path, test::armour(test::join_envelope(env)), 0600);

    auto signer = load_key_file(path, std::nullopt);
    ASSERT_TRUE(signer) << signer.error();
    EXPECT_EQ(key_fingerprint(signer->public_key), keygen_fingerprint(mine));
    EXPECT_NE(key_fingerprint(signer->public_key), keygen_fingerprint(other));
}

// --- other key types and formats ---------------------------------------------

TEST(KeyFile, OtherKeyTypesAreRefusedOnceTheirTypeIsKnown)
{
    TempDir dir;
    auto rsa = keygen(dir, "rsa", {"-t", "rsa", "-b", "1024", "-N", ""});
    auto rsa_protected = keygen(dir, "rsa_p", {"-t", "rsa", "-b", "1024", "-N", PASS, "-a", "2"});
    auto ecdsa = keygen(dir, "ecdsa", {"-t", "ecdsa", "-N", ""});
    struct Case {
        std::string path;
        std::optional<std::string> pass;
        std::string want;
    } cases[] = {
        {rsa, std::nullopt, ONLY},
        {rsa, "iets", ONLY},
        {ecdsa, std::nullopt, ONLY},
        {rsa_protected, std::nullopt, NEEDED}, // the type is inside the encrypted part
        {rsa_protected, PASS, ONLY},
        {rsa_protected, "fout", WRONG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(load_key_file(c.path, c.pass)), c.want) << c.path;
}

TEST(KeyFile, ForeignFormatsAreNotOpenSshKeys)
{
    TempDir dir;
    const auto pkcs8 = dir.file("pkcs8.pem");
    test::RunOptions genpkey;
    genpkey.argv = {"openssl", "genpkey", "-algorithm", "ed25519", "-out", pkcs8};
    ASSERT_EQ(test::run(genpkey).exit_code, 0);
    auto pem_rsa = keygen(dir, "pem_rsa", {"-t", "rsa", "-b", "1024", "-N", "", "-m", "PEM"});
    auto ed = keygen(dir, "ed", {"-t", "ed25519", "-N", ""});
    const auto empty = dir.file("empty");
    test::write_text_file(empty, "");
    for (const auto& path : {pkcs8, pem_rsa, ed + ".pub", empty}) {
        auto r = load_key_file(path, PASS);
        ASSERT_FALSE(r) << path;
        EXPECT_TRUE(starts_with_invalid(r.error())) << r.error();
        EXPECT_GT(r.error().size(), INVALID_KEY_PREFIX.size()) << "a description follows";
    }
}

// --- the file itself -----------------------------------------------------------

TEST(KeyFile, UnreadablePathsGiveTheSystemsText)
{
    TempDir dir;
    const auto missing = dir.file("bestaat-niet");
    const std::string tilde = "~/.ssh/bestaat-zeker-niet-" + std::to_string(::getpid());
    struct Case {
        std::string path;
        int err;
    } cases[] = {{missing, ENOENT}, {dir.path(), EISDIR}, {tilde, ENOENT}};
    for (const auto& c : cases)
        EXPECT_EQ(error_of(load_key_file(c.path, std::nullopt)),
                  "Kan sleutelbestand " + c.path + " niet lezen: " + platform::os_error_text(c.err));
}

TEST(KeyFile, ContentThatIsNotUtf8CannotBeRead)
{
    TempDir dir;
    auto path = keygen(dir, "id", {"-t", "ed25519", "-N", ""});
    test::write_text_file(path, test::read_text_file(path) + "\xff\xfe");
    EXPECT_EQ(error_of(load_key_file(path, std::nullopt)),
              "Kan sleutelbestand " + path + " niet lezen: stream did not contain valid UTF-8");
}

TEST(KeyFile, OversizedFileIsRefused)
{
    TempDir dir;
    auto path = keygen(dir, "id", {"-t", "ed25519", "-N", ""});
    test::write_text_file(path, test::read_text_file(path) + std::string(std::size_t{1} << 20, '\n'));
    auto r = load_key_file(path, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with_invalid(r.error())) << r.error();
}

} // namespace
} // namespace tavro
