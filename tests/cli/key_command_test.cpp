// The key command and the command line's choice of identity: called directly
// with pipes, and end to end through a pseudo-terminal as a user would.

#include "cli/identity.hpp"
#include "cli/key_command.hpp"
#include "support/agent_fixture.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::cli {

using config::key_source_from_text;
using config::KeySource;
using config::Settings;

namespace {

using test::PtySession;
using test::ScopedEnv;
using test::SshAgent;
using test::TempDir;

// Used both to create the protected key and as the answer typed at its prompt.
const std::string PASSPHRASE = "geheim wachtwoord";
// Compared with a newline appended; wrong and empty answers both end with this same line.
const std::string WRONG_PASSPHRASE_LINE = "tavro: Verkeerde wachtzin voor de sleutel.";

// Keys made once: an unprotected one, a protected one, and one for the agent.
class KeyCommand : public ::testing::Test {
protected:
    // Each key gets a distinct comment, so the printed public key line shows which key was used;
    // only the protected key has a passphrase.
    static void SetUpTestSuite()
    {
        keys_ = std::make_unique<TempDir>();
        plain_ = test::make_ssh_key(*keys_, "plain", "ed25519", "los@laptop");
        protected_ = test::make_ssh_key(*keys_, "protected", "ed25519", "beveiligd", PASSPHRASE);
        agent_key_ = test::make_ssh_key(*keys_, "agent", "ed25519", "in-agent");
    }
    // Resetting the directory removes all three key files once the suite is done.
    static void TearDownTestSuite() { keys_.reset(); }

    // The two lines the key command must print for a key file.
    static std::string expected_lines(const std::string& key_path)
    {
        // Both lines come from test helpers that read the key file itself, so the command's output
        // is checked byte for byte against independently derived text.
        return test::public_key_file_line(key_path) + "\n" + test::keygen_fingerprint(key_path) + "\n";
    }

    // Static so the derived terminal suite sees the same keys without making them again.
    static inline std::unique_ptr<TempDir> keys_;
    static inline std::string plain_, protected_, agent_key_;
};

// Only the key source and path are set; every other setting keeps its default.
Settings file_settings(const std::string& path)
{
    Settings s;
    s.key_source = KeySource::file;
    s.key_path = path;
    return s;
}

// Runs the command with standard output going to a pipe.
struct Captured {
    Status status;
    std::string out;
};

// The command writes into the pipe's write end, with fd 2 as its error stream; the pipe is read
// only after the command returns.
Captured run_key_command(const Settings& settings)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    Captured c{key_command(settings, Io{fds[1], 2}), {}};
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    // Stops at end of file (0) or on an error (-1).
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        c.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return c;
}

TEST_F(KeyCommand, PrintsPublicKeyLineAndFingerprintOfAnUnprotectedKeyFile)
{
    Captured c = run_key_command(file_settings(plain_));
    ASSERT_TRUE(c.status) << c.status.error();
    EXPECT_EQ(c.out, expected_lines(plain_));
}

TEST_F(KeyCommand, AgentSourceUsesTheAgentAndNeverTheKeyFile)
{
    // The agent holds a key different from the one in the settings, so the output tells which
    // source was used.
    SshAgent agent;
    agent.add(agent_key_);
    ScopedEnv env("SSH_AUTH_SOCK", agent.socket_path());
    // The file named here is protected, so reading it would need a passphrase; the run passing
    // without one shows it was never opened.
    Settings settings = file_settings(protected_);
    settings.key_source = KeySource::agent;
    // An unusable server URL shows the key command needs no server.
    settings.server_url = "geen geldige url";

    Captured c = run_key_command(settings);

    ASSERT_TRUE(c.status) << c.status.error();
    EXPECT_EQ(c.out, expected_lines(agent_key_));
}

TEST_F(KeyCommand, IdentityErrorsPassUnchangedAndPrintNothing)
{
    // With the variable unset, the agent source cannot be reached at all.
    ScopedEnv env("SSH_AUTH_SOCK", std::nullopt);
    Settings agent_settings;
    agent_settings.key_source = KeySource::agent;
    Captured agent = run_key_command(agent_settings);
    ASSERT_FALSE(agent.status);
    EXPECT_EQ(agent.status.error(), "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld");
    EXPECT_EQ(agent.out, "");

    // Any key source other than "file" (in that case) means the agent.
    Settings odd = file_settings(plain_);
    // The capitalised text is not "file", so it yields the agent source, and cli_signer fails with
    // exactly the agent error seen above.
    odd.key_source = key_source_from_text("File");
    EXPECT_EQ(cli_signer(odd).error(), agent.status.error());

    const std::string missing = keys_->file("missing");
    Captured file = run_key_command(file_settings(missing));
    ASSERT_FALSE(file.status);
    EXPECT_EQ(file.status.error(),
              "Kan sleutelbestand " + missing + " niet lezen: No such file or directory (os error 2)");
    EXPECT_EQ(file.out, "");
}

// A path cut at its NUL names another file: such a path opens nothing, and a
// stored one makes the settings file invalid.
TEST_F(KeyCommand, AKeyPathWithANulNeverOpensTheShorterPath)
{
    // The length argument keeps the NUL and the bytes after it; constructing from a C string would
    // stop at the NUL and name plain_ itself.
    Captured direct = run_key_command(file_settings(plain_ + std::string("\0junk", 5)));
    ASSERT_FALSE(direct.status);
    EXPECT_NE(direct.status.error().find("Invalid argument (os error 22)"), std::string::npos)
        << direct.status.error();
    EXPECT_EQ(direct.out, "");

    TempDir dir;
    const std::string config = dir.file("config.json");
    // The JSON escape stores a real NUL in key_path, so the settings are rejected, defaults apply,
    // and the default agent source then fails because SSH_AUTH_SOCK is unset.
    test::write_text_file(config, R"({"key_source": "file", "key_path": ")" + plain_ + R"(\u0000junk"})");
    auto r = test::run_tavro({"key"}, {{"TAVRO_CONFIG", config}, {"SSH_AUTH_SOCK", std::nullopt}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Instellingen in " + config +
                         " zijn ongeldig (sleutelpad bevat een NUL-teken); standaardwaarden gebruikt.\n"
                         "tavro: Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld\n");
}

// A libcrypto whose configuration loads only OpenSSL's null provider, which
// offers no algorithm at all.
constexpr std::string_view NULL_PROVIDER_ONLY = "openssl_conf = openssl_init\n"
                                                "[openssl_init]\n"
                                                "providers = provider_sect\n"
                                                "[provider_sect]\n"
                                                "null = null_sect\n"
                                                "[null_sect]\n"
                                                "activate = 1\n";

TEST_F(KeyCommand, ALibcryptoWithoutEd25519IsAnErrorOfTheCommand)
{
    TempDir dir;
    const std::string openssl_conf = dir.file("openssl.cnf");
    test::write_text_file(openssl_conf, std::string(NULL_PROVIDER_ONLY));
    // The settings path names a file that is never written, so defaults apply and --key picks the
    // key.
    const test::EnvChanges env = {{"TAVRO_CONFIG", dir.file("config.json")},
                                  {"SSH_AUTH_SOCK", std::nullopt},
                                  {"OPENSSL_CONF", openssl_conf}};
    // The key file's public key is derived from its seed, before anything is
    // signed or sent.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"key", "--key", plain_}, {"search", "--key", plain_}, {"get", "Mail", "--key", plain_}}) {
        SCOPED_TRACE(args.front());
        auto r = test::run_tavro(args, env);
        EXPECT_EQ(r.exit_code, 1);
        // A zero signal means the process exited on its own rather than crashing inside libcrypto.
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavro: libcrypto biedt geen Ed25519.\n");
    }
}

// --- end to end through a terminal -------------------------------------------

class KeyCommandOnTerminal : public KeyCommand {
protected:
    // Each test gets a fresh, empty settings directory; a test that needs stored settings writes
    // config.json itself.
    void SetUp() override
    {
        // No stored settings: the defaults, with the key chosen by --key.
        env_ = {{"TAVRO_CONFIG", config_.file("config.json")}, {"SSH_AUTH_SOCK", std::nullopt}};
    }

    // Runs the real executable under a pseudo-terminal, so it sees a terminal on its standard
    // streams.
    std::unique_ptr<PtySession> start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {test::tavro_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<PtySession>(argv, env_);
    }

    // The terminal turns each newline into carriage return plus newline; stripping the returns
    // lets output be compared with plain text.
    static std::string without_cr(std::string s)
    {
        std::erase(s, '\r');
        return s;
    }

    // Advancing by one counts overlapping matches, e.g. "aa" occurs twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    TempDir config_;
    test::EnvChanges env_;
};

TEST_F(KeyCommandOnTerminal, NoPromptForTheAgentOrAnUnprotectedKey)
{
    SshAgent agent;
    agent.add(agent_key_);
    // The stored key path names a protected file; the agent still asks nothing.
    test::write_text_file(config_.file("config.json"),
                          R"({"key_source":"file","key_path":")" + protected_ + R"("})");
    // Makes the agent reachable for the run, so the case with --key agent uses it.
    env_.push_back({"SSH_AUTH_SOCK", agent.socket_path()});
    struct Case {
        std::vector<std::string> args;
        std::string key;
    };
    // The cases cover --key before the command, extra words after it, and an unusable --server,
    // none of which may cause a prompt.
    const std::vector<Case> cases = {
        {{"key", "--key", "agent"}, agent_key_},
        {{"--key", plain_, "key", "extra", "woorden"}, plain_},
        {{"--server", "geen url", "key", "--key", plain_}, plain_},
    };
    for (const Case& c : cases) {
        // Every case has at least three arguments, so indexing up to 2 stays in range.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        auto session = start(c.args);
        ASSERT_EQ(session->wait(), 0) << session->output();
        EXPECT_EQ(without_cr(session->output()), expected_lines(c.key));
    }
}

TEST_F(KeyCommandOnTerminal, ProtectedKeyAsksOnceWithEchoOff)
{
    const std::string prompt = "Wachtzin voor " + protected_ + ": ";
    auto session = start({"key", "--key", protected_});
    ASSERT_TRUE(session->expect(prompt)) << session->output();
    EXPECT_FALSE(session->echo_enabled());

    session->send(PASSPHRASE + "\n");

    ASSERT_EQ(session->wait(), 0) << session->output();
    // With echo off, the typed passphrase does not appear; only the newline after the prompt does.
    EXPECT_EQ(without_cr(session->output()), prompt + "\n" + expected_lines(protected_));
    // Echo is checked after exit, so the program must restore the terminal before ending.
    EXPECT_TRUE(session->echo_enabled());
}

TEST_F(KeyCommandOnTerminal, WrongOrEmptyAnswerEndsAfterOnePrompt)
{
    const std::string prompt = "Wachtzin voor " + protected_ + ": ";
    // Each case starts its own session, so the two answers never share a terminal state.
    for (const std::string answer : {"niet goed", ""}) {
        SCOPED_TRACE("answer '" + answer + "'");
        auto session = start({"key", "--key", protected_});
        ASSERT_TRUE(session->expect(prompt)) << session->output();
        EXPECT_FALSE(session->echo_enabled());

        session->send(answer + "\n");

        ASSERT_EQ(session->wait(), 1) << session->output();
        const std::string out = without_cr(session->output());
        // A count of one shows that a failed answer ends the run rather than prompting again.
        EXPECT_EQ(count(out, "Wachtzin voor"), 1u);
        EXPECT_NE(out.find(WRONG_PASSPHRASE_LINE + "\n"), std::string::npos) << out;
        if (!answer.empty()) {
            // Skipped for the empty answer, since an empty string is found in any output.
            EXPECT_EQ(out.find(answer), std::string::npos) << "the answer was echoed";
        }
        EXPECT_TRUE(session->echo_enabled());
    }
}

TEST_F(KeyCommandOnTerminal, InterruptAtThePromptRestoresEcho)
{
    auto session = start({"key", "--key", protected_});
    ASSERT_TRUE(session->expect("Wachtzin voor ")) << session->output();
    ASSERT_FALSE(session->echo_enabled());

    // Byte 0x03 is the terminal's interrupt character, which sends SIGINT while a half-typed
    // answer is pending.
    session->send("half getypt\x03");

    EXPECT_EQ(session->wait(), -1);
    EXPECT_EQ(session->term_signal(), SIGINT);
    // Even when interrupted, the program must turn echo back on before dying.
    EXPECT_TRUE(session->echo_enabled());
}

TEST_F(KeyCommandOnTerminal, WithoutATerminalThePromptFails)
{
    // run_tavro starts the program in a session of its own: no /dev/tty.
    auto r = test::run_tavro({"key", "--key", protected_}, env_);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Opening /dev/tty without a controlling terminal fails with ENXIO, reported as os error 6.
    EXPECT_EQ(r.err, "tavro: Kan wachtzin niet lezen: No such device or address (os error 6)\n");
}

} // namespace
} // namespace tavro::cli
