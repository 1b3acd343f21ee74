// add, end to end: the tavro executable against the test vault server, with
// the password piped, generated, or typed at a pseudo-terminal; signing with a
// plain key file, a protected one, or a real ssh-agent.

#include "passgen/password.hpp"
#include "support/agent_fixture.hpp"
#include "support/process.hpp"
#include "support/vault_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tavro {

using passgen::PASSWORD_ALPHABET;

namespace {

using nlohmann::json;
using test::RunResult;

// Passphrase of the protected key; the terminal tests type it when asked.
const std::string PASSPHRASE = "sleutel wachtzin";
// Error text expected for an empty password, whether it was piped or typed.
const std::string EMPTY_PASSWORD = "Het wachtwoord mag niet leeg zijn.";

// Runs the tavro executable against a test vault server. The key files are made once per suite,
// while the server, the settings file and its temp folder are fresh for each test.
class Add : public ::testing::Test {
protected:
    // Makes both ed25519 key files once for the whole suite, one without and one with PASSPHRASE,
    // and records their fingerprints, which stored() needs to ask the server what it holds for
    // each key.
    static void SetUpTestSuite()
    {
        keys_ = std::make_unique<test::TempDir>();
        plain_ = test::make_ssh_key(*keys_, "plain", "ed25519", "los");
        protected_ = test::make_ssh_key(*keys_, "protected", "ed25519", "beveiligd", PASSPHRASE);
        fingerprint_ = test::keygen_fingerprint(plain_);
        protected_fingerprint_ = test::keygen_fingerprint(protected_);
    }
    // Resetting keys_ ends the TempDir that holds both key files.
    static void TearDownTestSuite() { keys_.reset(); }

    // Registers both public keys with an empty entry list each, so every test starts with nothing
    // stored and either key can sign, then points the settings file at this server.
    void SetUp() override
    {
        json keys = json::array();
        for (const auto& key : {plain_, protected_})
            keys.push_back({{"public_key", test::public_key_file_line(key)}, {"entries", json::array()}});
        server_.load({{"keys", keys}});
        write_settings(server_.base_url());
    }

    // Settings that sign with the plain key file, so only tests that pass --key reach the
    // protected key or the agent.
    void write_settings(const std::string& server_url)
    {
        json s = {{"server_url", server_url},
                  {"key_source", "file"},
                  {"key_path", plain_},
                  {"agent_key", ""},
                  {"clear_seconds", 30}};
        test::write_text_file(config_, s.dump());
    }

    // TAVRO_CONFIG names this test's settings file, and SSH_AUTH_SOCK is removed, so an agent from
    // the surrounding session is never used.
    test::EnvChanges env() const { return {{"TAVRO_CONFIG", config_}, {"SSH_AUTH_SOCK", std::nullopt}}; }

    // stdin_data, when given, is piped to the executable's standard input.
    RunResult tavro(std::vector<std::string> args, std::optional<std::string> stdin_data = std::nullopt)
    {
        return test::run_tavro(std::move(args), env(), std::move(stdin_data));
    }

    // Starts the executable under a pseudo-terminal with the same environment, for the tests that
    // answer prompts as typed input.
    std::unique_ptr<test::PtySession> terminal(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {test::tavro_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<test::PtySession>(argv, env());
    }

    // What the service holds for a key.
    json stored(const std::string& fingerprint) { return server_.entries(fingerprint); }
    // Entries held for the plain key, the one the settings file signs with.
    json stored() { return stored(fingerprint_); }

    // Each failure in these tests must exit 1, write nothing to stdout and print exactly one line
    // on stderr: "tavro: " followed by the message.
    static void expect_error(const RunResult& r, const std::string& message)
    {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavro: " + message + "\n");
    }

    // Static so SetUpTestSuite can fill them before any test runs; every test object then reads
    // the same key files.
    static inline std::unique_ptr<test::TempDir> keys_;
    static inline std::string plain_, protected_, fingerprint_, protected_fingerprint_;
    test::VaultServer server_;
    test::TempDir dir_;
    // Initialised from dir_, which works only because dir_ is declared above it; members are
    // initialised in declaration order.
    std::string config_ = dir_.file("config.json");
};

// One piped input and the password the server must hold afterwards.
struct StdinCase {
    std::string input;
    std::string password;
};

// Only trailing \r and \n are dropped, in any mix and number. Trailing spaces and tabs, leading
// spaces and line ends inside the text stay. Each case adds a new entry named by its index, so
// stored().back() is that case's entry.
TEST_F(Add, PasswordStdinLosesOnlyItsTrailingLineEnds)
{
    const std::vector<StdinCase> cases = {
        {"geheim\r\n", "geheim"},
        {"geheim\n\n\n", "geheim"},
        {"geheim\r\r\n\n\r", "geheim"},
        {"geheim \t\n", "geheim \t"},
        {"  ge\r\nheim", "  ge\r\nheim"},
        {"\xE2\x82\xAC uro\n", "\xE2\x82\xAC uro"},
        {" ", " "},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "entry " + std::to_string(i);
        RunResult r = tavro({"add", name, "--password-stdin"}, cases[i].input);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        json entry = stored().back();
        EXPECT_EQ(entry["name"], name);
        EXPECT_EQ(entry["password"], cases[i].password) << i;
        // Output is the new id, a tab and the name; with id 17 the first case would print
        // "17\tentry 0\n".
        EXPECT_EQ(r.out, std::to_string(entry["id"].get<long long>()) + "\t" + name + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// Empty input, input of only line ends, and input holding the invalid UTF-8 byte 0xFF each fail
// before any connection is made, so the server's connection count stays zero.
TEST_F(Add, PasswordStdinFailuresSendNothing)
{
    for (const std::string& input : {std::string(), std::string("\r\n\n")})
        expect_error(tavro({"add", "leeg", "--password-stdin"}, input), EMPTY_PASSWORD);
    expect_error(tavro({"add", "kapot", "--password-stdin"}, std::string("ge\xFFheim\n")),
                 "Kan stdin niet lezen: stream did not contain valid UTF-8");
    EXPECT_EQ(server_.connections(), 0);
}

// The limit applies to the raw input. 65535 'p' plus one '\n' is exactly 65536 bytes and is
// accepted. A second '\n' makes 65537 bytes and is refused, even though stripping the line ends
// would leave the same password.
TEST_F(Add, PasswordStdinIsReadUpTo64KiB)
{
    // The input counts, line end included.
    const std::string longest(64 * 1024 - 1, 'p');
    RunResult r = tavro({"add", "lang", "--password-stdin"}, longest + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored().back()["password"], longest);
    expect_error(tavro({"add", "te lang", "--password-stdin"}, longest + "\n\n"),
                 "Kan stdin niet lezen: meer dan 64 KiB (geef alleen het wachtwoord)");
    // Only the first add stored an entry.
    EXPECT_EQ(stored().size(), 1u);
}

// The lone byte 0xE9 is not UTF-8. Whether it is in a name, user name, URL, search text or
// agent-key value, the command is refused with one message before any connection and without
// touching the settings file, whose bytes are compared before and after.
TEST_F(Add, TextsThatAreNotUtf8AreRefusedNotReplaced)
{
    const std::string latin1 = "caf\xE9";
    const std::string refused = "De argumenten zijn geen UTF-8-tekst; stel de terminal in op UTF-8.";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"add", latin1, "--password-stdin"}, refused},
        {{"add", "naam", "--username", latin1, "--password-stdin"}, refused},
        {{"add", "naam", "--url", "https://" + latin1, "--password-stdin"}, refused},
        {{"get", latin1}, refused},
        {{"search", latin1}, refused},
        {{"config", "set", "agent-key", latin1}, refused},
    };
    const std::string settings_before = test::read_text_file(config_);
    for (const auto& c : cases) {
        // Failures are labelled with the first two argument words.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        expect_error(tavro(c.args, "pw\n"), c.message);
    }
    EXPECT_EQ(server_.connections(), 0);
    EXPECT_EQ(test::read_text_file(config_), settings_before);
}

// The name's words are trimmed and joined by one space: " shared" and "drive\t" become "shared
// drive". The user name and URL are stored without their outer spaces.
TEST_F(Add, NameIsTheTrimmedWordsAndTheServiceTrimsUserNameAndUrl)
{
    RunResult r = tavro({"add", " shared", "drive\t", "--username", "  jan ", "--url", " https://drive/ ",
                         "--password-stdin"},
                        "pw\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json entry = stored().back();
    EXPECT_EQ(entry["name"], "shared drive");
    EXPECT_EQ(entry["username"], "jan");
    EXPECT_EQ(entry["url"], "https://drive/");
    EXPECT_EQ(r.out, std::to_string(entry["id"].get<long long>()) + "\tshared drive\n");
}

// --json prints the new listing with two-space indent and the keys id, name, username, url and
// updated_at; there is no password key, and the quotes in the name are escaped.
TEST_F(Add, JsonIsTheCreatedListingWithoutThePassword)
{
    RunResult r = tavro({"add", "Post \"box\"", "--username", "ik", "--json", "--password-stdin"}, "pw\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json entry = stored().back();
    EXPECT_EQ(r.out, "{\n"
                     "  \"id\": " +
                         std::to_string(entry["id"].get<long long>()) +
                         ",\n"
                         "  \"name\": \"Post \\\"box\\\"\",\n"
                         "  \"username\": \"ik\",\n"
                         "  \"url\": \"\",\n"
                         "  \"updated_at\": \"" +
                         entry["updated_at"].get<std::string>() +
                         "\"\n"
                         "}\n");
}

// Options added after --generate, and the password length expected for them.
struct GenerateCase {
    std::vector<std::string> options;
    std::size_t length;
};

// The length is clamped to 8..128 and defaults to 24: 4 gives 8, 1000 gives 128, no option gives
// 24 and 30 stays 30. Each character comes from PASSWORD_ALPHABET, and neither the password nor
// the word "password" reaches stdout, also not with --json.
TEST_F(Add, GeneratedPasswordHasTheClampedLengthAndIsNeverShown)
{
    const std::vector<GenerateCase> cases = {
        {{"--length", "4"}, 8},
        {{"--length", "1000"}, 128},
        {{}, 24},
        {{"--length", "30", "--json"}, 30},
    };
    for (const GenerateCase& c : cases) {
        std::vector<std::string> args = {"add", "gegenereerd", "--generate"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = tavro(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string password = stored().back()["password"];
        EXPECT_EQ(password.size(), c.length);
        EXPECT_EQ(password.find_first_not_of(PASSWORD_ALPHABET), std::string::npos);
        EXPECT_EQ(r.out.find(password), std::string::npos);
        EXPECT_EQ(r.out.find("password"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

// A missing or blank name is reported first, then the clash of --generate with --password-stdin.
// All of these fail without a connection and leave nothing stored.
TEST_F(Add, ChecksComeInOrderAndBeforeAnyPrompt)
{
    // Without a terminal a prompt would fail with its own text, so none is reached.
    expect_error(tavro({"add"}), "Geef een naam op: tavro add NAAM.");
    expect_error(tavro({"add", " ", "\t"}), "Geef een naam op: tavro add NAAM.");
    expect_error(tavro({"add", "x", "--generate", "--password-stdin"}, "pw\n"),
                 "Kies --generate of --password-stdin, niet allebei.");
    // With no name, the name error comes before the piped password is read.
    expect_error(tavro({"add", "--password-stdin"}, "pw\n"), "Geef een naam op: tavro add NAAM.");
    // --length alone generates nothing: the password is asked for, and without a
    // terminal that fails with the prompt's own text.
    RunResult r = tavro({"add", "x", "--length", "12"}, "pw\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("tavro: Kan wachtwoord niet lezen: ", 0), 0u) << r.err;
    EXPECT_EQ(server_.connections(), 0);
    EXPECT_TRUE(stored().empty());
}

// A non-localhost http URL in the settings makes search fail. Every add variant must then fail
// with exactly the same stderr, so the settings check comes before the name check, the option
// clash and reading stdin.
TEST_F(Add, SettingsValidationComesFirst)
{
    write_settings("http://vault.example.com");
    RunResult reference = tavro({"search"});
    ASSERT_EQ(reference.exit_code, 1);
    for (auto args : {std::vector<std::string>{"add"},
                      {"add", "x", "--generate", "--password-stdin"},
                      {"add", "x", "--password-stdin"}}) {
        RunResult r = tavro(args, "pw\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, reference.err);
    }
    EXPECT_EQ(server_.connections(), 0);
}

// --key agent signs through the agent named by SSH_AUTH_SOCK. The entry lands under the plain
// key's fingerprint because the agent holds that key.
TEST_F(Add, WorksWithTheKeyInAnSshAgent)
{
    test::SshAgent agent;
    agent.add(plain_);
    test::EnvChanges env = this->env();
    env.push_back({"SSH_AUTH_SOCK", agent.socket_path()});
    RunResult r = test::run_tavro({"add", "via agent", "--key", "agent", "--password-stdin"}, env, "pw\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored().back()["name"], "via agent");
}

// --- typed at a terminal -------------------------------------------------------

TEST_F(Add, TypedTwiceThenThePassphraseOfAProtectedKey)
{
    // The prompts come in a fixed order: the password, the password again, then the passphrase of
    // the key named by its path. The typed password keeps its trailing space and is never echoed.
    auto pty = terminal({"add", "getypt", "--key", protected_});
    ASSERT_TRUE(pty->expect("Wachtwoord: "));
    pty->send("ge heim \n");
    ASSERT_TRUE(pty->expect("Nogmaals: "));
    pty->send("ge heim \n");
    ASSERT_TRUE(pty->expect("Wachtzin voor " + protected_ + ": "));
    pty->send(PASSPHRASE + "\n");
    ASSERT_EQ(pty->wait(), 0) << pty->output();

    // --key overrides the settings file, so the entry is stored under the protected key's
    // fingerprint.
    json entry = stored(protected_fingerprint_).back();
    EXPECT_EQ(entry["password"], "ge heim ");
    const std::string& out = pty->output();
    EXPECT_EQ(out.find("ge heim"), std::string::npos) << "echoed";
    EXPECT_LT(out.find("Wachtwoord: "), out.find("Nogmaals: "));
    EXPECT_LT(out.find("Nogmaals: "), out.find("Wachtzin voor "));
    // The terminal turns each output '\n' into "\r\n", so the id line ends that way here.
    EXPECT_TRUE(out.ends_with(std::to_string(entry["id"].get<long long>()) + "\tgetypt\r\n")) << out;
}

// The mismatch is caught before the key is unlocked, so there is no passphrase prompt and no
// connection.
TEST_F(Add, DifferentAnswersCreateNothingAndAskNoPassphrase)
{
    auto pty = terminal({"add", "getypt", "--key", protected_});
    ASSERT_TRUE(pty->expect("Wachtwoord: "));
    pty->send("een\n");
    ASSERT_TRUE(pty->expect("Nogmaals: "));
    pty->send("Een\n");
    EXPECT_EQ(pty->wait(), 1);
    EXPECT_NE(pty->output().find("tavro: De wachtwoorden zijn niet gelijk.\r\n"), std::string::npos);
    EXPECT_EQ(pty->output().find("Wachtzin"), std::string::npos);
    EXPECT_EQ(server_.connections(), 0);
}

// An empty password is rejected only after both prompts, and still before the passphrase is asked
// for.
TEST_F(Add, EmptyTypedPasswordFailsBeforeThePassphrase)
{
    auto pty = terminal({"add", "leeg", "--key", protected_});
    ASSERT_TRUE(pty->expect("Wachtwoord: "));
    pty->send("\n");
    ASSERT_TRUE(pty->expect("Nogmaals: "));
    pty->send("\n");
    EXPECT_EQ(pty->wait(), 1);
    EXPECT_NE(pty->output().find("tavro: " + EMPTY_PASSWORD + "\r\n"), std::string::npos);
    EXPECT_EQ(pty->output().find("Wachtzin"), std::string::npos);
}

// Invalid UTF-8 is rejected right after the first prompt, so the second prompt never appears.
TEST_F(Add, TypedBytesThatAreNotUtf8AreRefused)
{
    // As a terminal set to Latin-1 sends "café".
    auto pty = terminal({"add", "latin", "--key", protected_});
    ASSERT_TRUE(pty->expect("Wachtwoord: "));
    pty->send("caf\xE9\n");
    EXPECT_EQ(pty->wait(), 1);
    EXPECT_NE(pty->output().find("tavro: Kan wachtwoord niet lezen: stream did not contain valid UTF-8\r\n"),
              std::string::npos)
        << pty->output();
    EXPECT_EQ(pty->output().find("Nogmaals"), std::string::npos);
    EXPECT_EQ(server_.connections(), 0);
}

// sh pipes a line into tavro, which it runs through exec with the tavro path as $0. Without
// --password-stdin the password comes from the terminal, so the typed text is stored, not the
// piped one.
TEST_F(Add, PipedInputIsNotReadWithoutPasswordStdin)
{
    // A shell pipes into tavro while the terminal stays the controlling one.
    test::PtySession pty({"sh", "-c", "printf 'van de pijp\\n' | exec \"$0\" add pijp", test::tavro_binary()},
                         env());
    ASSERT_TRUE(pty.expect("Wachtwoord: "));
    pty.send("getypt\n");
    ASSERT_TRUE(pty.expect("Nogmaals: "));
    pty.send("getypt\n");
    ASSERT_EQ(pty.wait(), 0) << pty.output();
    EXPECT_EQ(stored().back()["password"], "getypt");
}

} // namespace
} // namespace tavro
