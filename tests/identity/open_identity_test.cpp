// Opening the identity the settings name, the way both faces do: the command
// line asks after a first try without a passphrase, the tray hands over its
// cached one and never asks. Real key files from ssh-keygen, a real agent.

#include "config/settings.hpp"
#include "identity/open_identity.hpp"
#include "identity/openssh_key.hpp"
#include "support/agent_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

using config::KeySource;
using config::Settings;
using identity::open_identity;
using identity::PassphraseSource;
using test::ScopedEnv;
using test::SshAgent;
using test::TempDir;

const std::string PASS = "juiste wachtzin";
const std::string ASK_FAILED = "Kan wachtzin niet lezen: geen terminal";

// A passphrase source that records what it was asked for.
struct Answers {
    Answers(std::optional<std::string> known_, bool can_ask_, std::optional<std::string> typed_)
        : known(std::move(known_)), can_ask(can_ask_), typed(std::move(typed_))
    {
    }

    std::optional<std::string> known; // what the tray has cached
    bool can_ask = false;             // a terminal is there to ask at
    std::optional<std::string> typed; // the answer at the terminal; none: reading it fails

    int known_calls = 0;
    std::vector<std::string> asked_for;

    PassphraseSource source()
    {
        PassphraseSource s;
        s.known = [this]() -> std::optional<SecretString> {
            ++known_calls;
            if (!known)
                return std::nullopt;
            return SecretString(*known);
        };
        if (can_ask) {
            s.ask = [this](const std::string& key_path) -> Result<SecretString> {
                asked_for.push_back(key_path);
                if (!typed)
                    return fail(ASK_FAILED);
                return SecretString(*typed);
            };
        }
        return s;
    }
};

class OpenIdentity : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keys_ = std::make_unique<TempDir>();
        plain_ = test::make_ssh_key(*keys_, "plain", "ed25519", "open");
        locked_ = test::make_ssh_key(*keys_, "locked", "ed25519", "dicht", PASS);
        agent_key_ = test::make_ssh_key(*keys_, "agent", "ed25519", "in de agent");
    }
    static void TearDownTestSuite() { keys_.reset(); }

    static Settings settings(KeySource source, const std::string& key_path)
    {
        Settings s;
        s.key_source = source;
        s.key_path = key_path;
        return s;
    }

    static inline std::unique_ptr<TempDir> keys_;
    static inline std::string plain_, locked_, agent_key_;
};

// Each row: which key, the source's answers, and what comes of it.
struct Case {
    const char* what;
    bool locked;
    Answers answers;
    std::string result; // the comment of the opened key, or the error
    int known_calls;    // how often the cached passphrase was taken
    std::size_t asked;  // how often the terminal asked
};

TEST_F(OpenIdentity, AKeyFileGetsItsPassphraseFromTheCacheOrOneQuestion)
{
    const std::string needed(identity::PASSPHRASE_NEEDED);
    const std::string wrong(identity::WRONG_PASSPHRASE);
    std::vector<Case> cases = {
        {"unprotected, a terminal", false, {std::nullopt, true, PASS}, "open", 1, 0},
        {"unprotected, a cached passphrase", false, {"wat dan ook", false, {}}, "open", 1, 0},
        {"command line: asked once", true, {std::nullopt, true, PASS}, "dicht", 1, 1},
        {"command line: a wrong answer", true, {std::nullopt, true, "fout"}, wrong, 1, 1},
        {"command line: an empty answer is a passphrase", true, {std::nullopt, true, ""}, wrong, 1, 1},
        {"command line: the answer cannot be read",
         true,
         {std::nullopt, true, std::nullopt},
         ASK_FAILED,
         1,
         1},
        {"tray: nothing cached", true, {std::nullopt, false, {}}, needed, 1, 0},
        {"tray: the cached passphrase", true, {PASS, false, {}}, "dicht", 1, 0},
        {"tray: a cached passphrase of another key", true, {"fout", false, {}}, wrong, 1, 0},
        // A known passphrase that fails is the answer: no question follows.
        {"a known wrong passphrase and a terminal", true, {"fout", true, PASS}, wrong, 1, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto signer =
            open_identity(settings(KeySource::file, c.locked ? locked_ : plain_), c.answers.source());
        EXPECT_EQ(signer ? signer->comment : signer.error(), c.result);
        if (signer) {
            EXPECT_TRUE(signer->secret);
            EXPECT_EQ(identity::key_fingerprint(signer->public_key),
                      test::keygen_fingerprint(c.locked ? locked_ : plain_));
        }
        EXPECT_EQ(c.answers.known_calls, c.known_calls);
        EXPECT_EQ(c.answers.asked_for.size(), c.asked);
        for (const std::string& path : c.answers.asked_for)
            EXPECT_EQ(path, locked_);
    }
}

// The agent's key needs no passphrase: neither face's source is touched, even
// with a protected key file still named in the settings.
TEST_F(OpenIdentity, TheAgentSourceAsksNothing)
{
    SshAgent agent;
    agent.add(agent_key_);
    ScopedEnv env("SSH_AUTH_SOCK", agent.socket_path());
    for (bool can_ask : {false, true}) {
        SCOPED_TRACE(can_ask ? "command line" : "tray");
        Answers answers{PASS, can_ask, PASS};
        auto signer = open_identity(settings(KeySource::agent, locked_), answers.source());
        ASSERT_TRUE(signer) << signer.error();
        EXPECT_EQ(signer->comment, "in de agent");
        EXPECT_FALSE(signer->secret);
        EXPECT_EQ(answers.known_calls, 0);
        EXPECT_TRUE(answers.asked_for.empty());
    }
}

TEST_F(OpenIdentity, AnAbsentSourceOpensWithoutPassphrase)
{
    const PassphraseSource none;
    auto plain = open_identity(settings(KeySource::file, plain_), none);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->comment, "open");
    auto locked = open_identity(settings(KeySource::file, locked_), none);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), identity::PASSPHRASE_NEEDED);
}

} // namespace
} // namespace tavro
