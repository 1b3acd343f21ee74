// search and get, end to end: the tavro executable against the test vault
// server, signing with a key file or through a real ssh-agent; get --copy on
// a private X server, read and changed with xclip as another program would.

#include "support/agent_fixture.hpp"
#include "support/memory_scan.hpp"
#include "support/process.hpp"
#include "support/vault_fixture.hpp"
#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tavro {
namespace {

using nlohmann::json;
using test::RunResult;

// A password with bytes that JSON must escape and one it must not.
const std::string TRICKY_PASSWORD = "Zo\"mer\\2024\t\xE2\x82\xAC /x";

// The vault's entries for the test key, in the order the service keeps them.
json stored_entries()
{
    // Entry 3 carries every optional field and the tricky password. The other entries lack some
    // fields, which the JSON outputs show as empty strings. Several names look like references
    // ("ID:42", "id: 42", "#42a", a bare run of digits), so the get tests can check that these are
    // matched as names and not as ids.
    return json::array({
        {{"id", 1}, {"name", "Webmail"}, {"password", "pw-webmail"}},
        {{"id", 2}, {"name", "mail-archive"}, {"username", "archief"}, {"password", "pw-archive"}},
        {{"id", 3},
         {"name", "Mail"},
         {"username", "jan@example.nl"},
         {"url", "https://mail.example.nl/"},
         {"password", TRICKY_PASSWORD},
         {"updated_at", "2024-05-01T10:00:00Z"}},
        {{"id", 4}, {"name", "Bank"}, {"url", "https://bank.example/mail"}, {"password", "pw-bank"}},
        {{"id", 42}, {"name", "Antwoord"}, {"password", "pw-42"}},
        {{"id", -7}, {"name", "Negatief"}, {"password", "pw-min-7"}},
        {{"id", 5}, {"name", "ID:42"}, {"password", "pw-name-ID:42"}},
        {{"id", 6}, {"name", "id: 42"}, {"password", "pw-name-id-space"}},
        {{"id", 8}, {"name", "12345678901234567890"}, {"password", "pw-name-digits"}},
        {{"id", 9}, {"name", "my mail"}, {"username", "ik"}, {"password", "pw-my-mail"}},
        {{"id", 10}, {"name", "#42a"}, {"password", "pw-name-hash"}},
    });
}

// Per suite there is one key and one vault server, shared by all tests. Per test there is a fresh
// temporary directory whose config.json the binary reads through TAVRO_CONFIG.
class SearchGet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The key directory is created before the key and the server, and is released after them
        // in TearDownTestSuite.
        keys_ = std::make_unique<test::TempDir>();
        key_ = test::make_ssh_key(*keys_, "id_ed25519", "ed25519", "tester@laptop");
        server_ = std::make_unique<test::VaultServer>();
        // The server is loaded once with the key's public line and its entries. Tests only reset
        // its request log and routes through clear(), never the stored entries.
        server_->load({{"keys", json::array({{{"public_key", test::public_key_file_line(key_)},
                                              {"entries", stored_entries()}}})}});
    }
    static void TearDownTestSuite()
    {
        // The server goes first, in reverse order of creation, so the key directory outlives
        // everything that uses the key.
        server_.reset();
        keys_.reset();
    }

    void SetUp() override
    {
        // Clearing here means requests() and connections() count only this test's traffic. A route
        // set by an earlier test no longer answers.
        server_->clear();
        // Every test starts from the test server and a 30 s clear delay. A test that needs another
        // URL or delay rewrites the same file.
        write_settings(server_->base_url(), 30);
    }

    void write_settings(const std::string& server_url, int clear_seconds)
    {
        // The key comes from the file made in SetUpTestSuite. The agent test switches to the agent
        // per run with --key, not through this file.
        json s = {{"server_url", server_url},
                  {"key_source", "file"},
                  {"key_path", key_},
                  {"agent_key", ""},
                  {"clear_seconds", clear_seconds}};
        // The dump has no indentation; only its keys and values matter to the binary.
        test::write_text_file(config_, s.dump());
    }

    // SSH_AUTH_SOCK is removed by default so no agent in the test environment takes part. The
    // extra changes go after the defaults, and the agent test relies on a later entry for the same
    // variable winning.
    RunResult tavro(std::vector<std::string> args, test::EnvChanges extra = {})
    {
        test::EnvChanges env = {{"TAVRO_CONFIG", config_}, {"SSH_AUTH_SOCK", std::nullopt}};
        env.insert(env.end(), extra.begin(), extra.end());
        return test::run_tavro(std::move(args), env);
    }

    // The default empty err means any unexpected notice or warning on stderr fails the test, not
    // just a wrong exit code.
    static void expect_success(const RunResult& r, const std::string& out, const std::string& err = "")
    {
        // The streamed err shows the binary's own message when the exit code is wrong.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
    }

    // Every failure has the same shape: exit code 1, nothing on stdout, and exactly one stderr
    // line of the form "tavro: <message>".
    static void expect_error(const RunResult& r, const std::string& message)
    {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavro: " + message + "\n");
    }

    // Static, so the key directory lives across all tests of the suite.
    static inline std::unique_ptr<test::TempDir> keys_;
    static inline std::string key_;
    static inline std::unique_ptr<test::VaultServer> server_;
    // Per-test directory; config_ is declared after it so that the path is taken from an already
    // constructed dir_.
    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
};

// --- search ------------------------------------------------------------------

TEST_F(SearchGet, SearchPutsNamePrefixMatchesFirstThenOrdersByName)
{
    // Service order Webmail, mail-archive, Mail; Bank only by its URL; "my mail"
    // holds the query but does not begin with it.
    expect_success(tavro({"search", "mail"}), "3\tMail  (jan@example.nl)\n"
                                              "2\tmail-archive  (archief)\n"
                                              "4\tBank\n"
                                              "9\tmy mail  (ik)\n"
                                              "1\tWebmail\n");
}

// The sort is by lower-cased name on bytes. '#' (0x23) sorts before '1' (0x31), which sorts before
// letters. "id: 42" comes before "ID:42" because after "id" a space (0x20) sorts before ':'
// (0x3A).
TEST_F(SearchGet, SearchWithoutWordsListsEverythingByLowerCasedName)
{
    RunResult r = tavro({"search"});
    expect_success(r, "10\t#42a\n"
                      "8\t12345678901234567890\n"
                      "42\tAntwoord\n"
                      "4\tBank\n"
                      "6\tid: 42\n"
                      "5\tID:42\n"
                      "3\tMail  (jan@example.nl)\n"
                      "2\tmail-archive  (archief)\n"
                      "9\tmy mail  (ik)\n"
                      "-7\tNegatief\n"
                      "1\tWebmail\n");
}

// A custom route replaces the server's own answer. "Agenda" in the reply matches no query, so its
// absence shows that the console filters on its own.
TEST_F(SearchGet, SearchSendsTheQueryAsTypedButFiltersTrimmedAndLowerCased)
{
    // The service answers with its own narrowing; the console narrows again.
    const json reply = {{"entries", json::array({{{"id", 1}, {"name", "Webmail"}},
                                                 {{"id", 2}, {"name", "mail-archive"}},
                                                 {{"id", 3}, {"name", "Mail"}},
                                                 {{"id", 11}, {"name", "Agenda"}}})}};
    // The route overrides the server's search answer with a fixed reply that ignores the query.
    server_->route("/api/ssh/search",
                   {{"status", 200},
                    {"headers", json::array({json::array({"Content-Type", "application/json"})})},
                    {"body", reply.dump()}});
    // The words are joined with single spaces, empty word included. " \tMAIL", "" and "Box " give
    // " \tMAIL  Box ", with two spaces around the empty word. Trimmed and lower-cased this is
    // "mail  box", which no entry contains, hence the notice.
    RunResult r = tavro({"search", " \tMAIL", "", "Box "});
    // Read before clear(), which empties the log.
    auto requests = server_->requests();
    server_->clear();
    expect_success(r, "", "Niets gevonden.\n");
    // The run makes two requests, and the second one carries the query.
    ASSERT_EQ(requests.size(), 2u);
    // The query goes out untrimmed, with the tab escaped as \t inside the JSON body.
    EXPECT_NE(requests[1].body().find("\"q\":\" \\tMAIL  Box \""), std::string::npos) << requests[1].body();

    // This time there is no Content-Type header, and the body is still read as the entries list.
    server_->route("/api/ssh/search", {{"status", 200}, {"body", reply.dump()}});
    // " \tMAIL " filters as "mail": Mail and mail-archive begin with it and come first by name,
    // then Webmail. Agenda drops out. The reply has no usernames, so no parentheses are printed.
    expect_success(tavro({"search", " \tMAIL "}), "3\tMail\n2\tmail-archive\n1\tWebmail\n");
}

TEST_F(SearchGet, SearchJsonLayoutByteForByte)
{
    // Two-space indentation, one object per match in the same order as the plain listing. Every
    // object has all five keys in this fixed order, with "" for missing ones, and no password.
    expect_success(tavro({"search", "--json", "MAIL"}), "[\n"
                                                        "  {\n"
                                                        "    \"id\": 3,\n"
                                                        "    \"name\": \"Mail\",\n"
                                                        "    \"username\": \"jan@example.nl\",\n"
                                                        "    \"url\": \"https://mail.example.nl/\",\n"
                                                        "    \"updated_at\": \"2024-05-01T10:00:00Z\"\n"
                                                        "  },\n"
                                                        "  {\n"
                                                        "    \"id\": 2,\n"
                                                        "    \"name\": \"mail-archive\",\n"
                                                        "    \"username\": \"archief\",\n"
                                                        "    \"url\": \"\",\n"
                                                        "    \"updated_at\": \"\"\n"
                                                        "  },\n"
                                                        "  {\n"
                                                        "    \"id\": 4,\n"
                                                        "    \"name\": \"Bank\",\n"
                                                        "    \"username\": \"\",\n"
                                                        "    \"url\": \"https://bank.example/mail\",\n"
                                                        "    \"updated_at\": \"\"\n"
                                                        "  },\n"
                                                        "  {\n"
                                                        "    \"id\": 9,\n"
                                                        "    \"name\": \"my mail\",\n"
                                                        "    \"username\": \"ik\",\n"
                                                        "    \"url\": \"\",\n"
                                                        "    \"updated_at\": \"\"\n"
                                                        "  },\n"
                                                        "  {\n"
                                                        "    \"id\": 1,\n"
                                                        "    \"name\": \"Webmail\",\n"
                                                        "    \"username\": \"\",\n"
                                                        "    \"url\": \"\",\n"
                                                        "    \"updated_at\": \"\"\n"
                                                        "  }\n"
                                                        "]\n");
}

TEST_F(SearchGet, NoMatchIsANoticeOrAnEmptyJsonArray)
{
    // No match is not an error: exit 0, nothing on stdout, and the notice on stderr.
    expect_success(tavro({"search", "zzz"}), "", "Niets gevonden.\n");
    // With --json the empty result is an array on stdout, and the stderr notice is dropped.
    expect_success(tavro({"search", "zzz", "--json"}), "[]\n", "");
}

// --- get ---------------------------------------------------------------------

TEST_F(SearchGet, GetWritesExactlyThePasswordWhenCaptured)
{
    // stdout is a pipe here, so the value is written raw with no trailing line feed. Its quote,
    // backslash, tab and multi-byte character come through unchanged.
    expect_success(tavro({"get", "Mail"}), TRICKY_PASSWORD);
    // --stdout after -c prints instead of copying. Without an X server in this fixture, copying
    // could not succeed anyway.
    expect_success(tavro({"get", "Mail", "-c", "--stdout"}), TRICKY_PASSWORD);
}

TEST_F(SearchGet, GetAtATerminalEndsTheValueWithALineFeed)
{
    // A pseudo-terminal makes stdout a terminal, which is what makes the binary add the line feed.
    test::PtySession pty({test::tavro_binary(), "get", "id:42"},
                         {{"TAVRO_CONFIG", config_}, {"SSH_AUTH_SOCK", std::nullopt}});
    // The pty output is shown if the exit code is wrong.
    ASSERT_EQ(pty.wait(), 0) << pty.output();
    // The terminal turns the line feed into CR LF.
    EXPECT_EQ(pty.output(), "pw-42\r\n");
}

// Each word is passed as a separate argument, so cases can test how the words are joined.
struct RefCase {
    std::vector<std::string> words;
    std::string password;
};

TEST_F(SearchGet, GetNamesAnEntryByIdOrByItsWholeTrimmedName)
{
    // "id:42", "#42", "id:+42" and the padded form all parse as id 42, and "id:-7" as a negative
    // id. The prefix is case-sensitive and allows no space, so "ID:42", "id: 42" and the words
    // "id:" "42" (joined to "id: 42") fall back to names. "#42a" is not all digits. Bare digits
    // are a name. " my" "mail\t" joins and trims to "my mail".
    const std::vector<RefCase> cases = {
        {{"id:42"}, "pw-42"},
        {{"#42"}, "pw-42"},
        {{"id:+42"}, "pw-42"},
        {{"  id:42  "}, "pw-42"},
        {{"id:-7"}, "pw-min-7"},
        {{"ID:42"}, "pw-name-ID:42"},
        {{"id: 42"}, "pw-name-id-space"},
        {{"id:", "42"}, "pw-name-id-space"},
        {{"#42a"}, "pw-name-hash"},
        {{"12345678901234567890"}, "pw-name-digits"},
        {{"my", "mail"}, "pw-my-mail"},
        {{" my", "mail\t"}, "pw-my-mail"},
    };
    for (const RefCase& c : cases) {
        std::vector<std::string> args = {"get"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // A failing case's message shows only the expected password; the words are not printed.
        expect_success(tavro(args), c.password);
    }
}

TEST_F(SearchGet, GetFieldChoosesTheValue)
{
    // --field picks one stored field instead of the password.
    expect_success(tavro({"get", "Mail", "--field", "username"}), "jan@example.nl");
    expect_success(tavro({"get", "Mail", "--field", "url"}), "https://mail.example.nl/");
    // A field the entry lacks prints nothing and still succeeds.
    expect_success(tavro({"get", "Webmail", "--field", "url"}), "");
}

// The field name is checked only after the entry has been fetched, so an unknown field still costs
// the two requests. "Password" with a capital letter is not a known field.
TEST_F(SearchGet, UnknownFieldFailsOnlyAfterTheEntryWasFetched)
{
    for (auto json_flag : {false, true}) {
        // Reset per iteration, so each pass sees exactly its own two requests.
        server_->clear();
        std::vector<std::string> args = {"get", "Mail", "--field", "Password"};
        if (json_flag)
            args.push_back("--json");
        expect_error(tavro(args), "Onbekend veld Password.");
        auto requests = server_->requests();
        ASSERT_EQ(requests.size(), 2u);
        // rfind(..., 0) == 0 means the request head starts with the get call's method and path.
        EXPECT_EQ(requests[1].head().rfind("POST /api/ssh/get ", 0), 0u);
    }
    // The fetch's own failure comes first.
    expect_error(tavro({"get", "Bestaat niet", "--field", "notes"}), "entry not found");
}

TEST_F(SearchGet, GetJsonAlwaysCarriesThePasswordWithSortedKeys)
{
    // Keys come out sorted alphabetically, not in the search order. The password is JSON-escaped:
    // quote to \", backslash to \\, tab to \t, and the euro sign stays raw UTF-8.
    const std::string expected = "{\n"
                                 "  \"id\": 3,\n"
                                 "  \"name\": \"Mail\",\n"
                                 "  \"password\": \"Zo\\\"mer\\\\2024\\t\xE2\x82\xAC /x\",\n"
                                 "  \"updated_at\": \"2024-05-01T10:00:00Z\",\n"
                                 "  \"url\": \"https://mail.example.nl/\",\n"
                                 "  \"username\": \"jan@example.nl\"\n"
                                 "}\n";
    expect_success(tavro({"get", "Mail", "--json"}), expected);
    // Options may come before the subcommand. --field has no effect under --json. id:3 names the
    // same entry as "Mail".
    expect_success(tavro({"--field", "url", "get", "--json", "id:3"}), expected);
}

TEST_F(SearchGet, GetNeedsAName)
{
    // No words at all.
    expect_error(tavro({"get"}), "Geef een naam of id:N op.");
    // Words that are only whitespace trim to nothing and count as no name.
    expect_error(tavro({"get", " ", "\t"}), "Geef een naam of id:N op.");
}

TEST_F(SearchGet, SettingsValidationComesBeforeEverythingElse)
{
    // The server URL is changed so that validating the settings fails.
    write_settings("http://vault.example.com", 30);
    RunResult reference = tavro({"search", "mail"});
    ASSERT_EQ(reference.exit_code, 1);
    ASSERT_EQ(reference.err.rfind("tavro: ", 0), 0u);
    // Makes sure the reference message is not the missing-name error that the bare "get" case
    // would give if settings came second.
    ASSERT_EQ(reference.err.find("Geef"), std::string::npos);
    server_->clear();
    // Each of these would otherwise fail or act differently: missing name, field check, JSON
    // output, copying.
    for (auto args : {std::vector<std::string>{"get"},
                      {"get", "Mail", "--field", "notes"},
                      {"search", "--json"},
                      {"get", "Mail", "--copy"}}) {
        RunResult r = tavro(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, reference.err);
    }
    // No command reached the server, so validation ran before any network step.
    EXPECT_EQ(server_->connections(), 0);
}

TEST_F(SearchGet, WorksWithTheKeyInAnSshAgent)
{
    test::SshAgent agent;
    // The agent gets the same key as the settings file, so the stored public key matches either
    // way.
    agent.add(key_);
    // --key agent: the agent signs, with the same key as the stored key file.
    test::EnvChanges env = {{"SSH_AUTH_SOCK", agent.socket_path()}};
    // --key before the subcommand.
    expect_success(tavro({"--key", "agent", "search", "archive"}, env), "2\tmail-archive  (archief)\n");
    // --key after the subcommand works too. "#-7" gives the negative id through the hash form.
    expect_success(tavro({"get", "--key", "agent", "#-7"}, env), "pw-min-7");
    // With --key agent and no socket variable, the run fails with the agent message instead of
    // falling back to the key file.
    expect_error(tavro({"get", "--key", "agent", "id:-7"}, {{"SSH_AUTH_SOCK", std::nullopt}}),
                 "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld");
}

// --- get --copy on a private X server -----------------------------------------

class GetCopy : public SearchGet {
protected:
    // Another program's view of the clipboard.
    static std::string clipboard_text()
    {
        // xclip plays the part of another program reading the clipboard. The timeout keeps a
        // silent owner from hanging the test.
        test::RunOptions o;
        o.argv = {"xclip", "-selection", "clipboard", "-o"};
        o.timeout = std::chrono::seconds(10);
        RunResult r = test::run(o);
        return r.exit_code == 0 ? r.out : "<none>";
    }

    // Polls with no pause between reads. Each read is limited by its own 10 s timeout, and the
    // whole wait by 30 s.
    static bool clipboard_becomes(const std::string& text)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
            if (clipboard_text() == text)
                return true;
        return false;
    }

    // std::launch::async runs the binary on its own thread, so the test can watch the clipboard
    // while the binary waits to clear it. args is captured by value.
    std::future<RunResult> start(std::vector<std::string> args)
    {
        return std::async(std::launch::async, [this, args] { return tavro(args); });
    }

    // Builds the stderr text that states the configured clear delay, so tests can compare whole
    // stderr output.
    std::string notice(int seconds) const
    {
        return "Gekopieerd naar het klembord. Over " + std::to_string(seconds) +
               " s wordt het gewist als het er dan nog in staat (Ctrl+C stopt eerder, zonder wissen).\n";
    }

    // A fresh X server per GetCopy test, constructed after SearchGet's members.
    test::XvfbServer x_;
};

TEST_F(GetCopy, ServesTheValueWhileWaitingThenClearsIt)
{
    // A one-second delay keeps the test short.
    write_settings(server_->base_url(), 1);
    auto running = start({"get", "Mail", "--copy"});
    // Checked while the binary still waits, since it serves the clipboard only until it clears it.
    EXPECT_TRUE(clipboard_becomes(TRICKY_PASSWORD));
    // Blocks until the binary has cleared the clipboard and exited.
    RunResult r = running.get();
    // Copying writes nothing to stdout. stderr gets the notice and then the clearing line.
    expect_success(r, "", notice(1) + "Klembord gewist.\n");
    // After clearing, xclip finds no text to read.
    EXPECT_EQ(clipboard_text(), "<none>");
}

TEST_F(GetCopy, LeavesTextThatAnotherProgramCopiedMeanwhile)
{
    // Two seconds leave room to take the clipboard over before the check.
    write_settings(server_->base_url(), 2);
    // -c is the short form of --copy, here copying the username instead of the password.
    auto running = start({"get", "Mail", "--field", "username", "-c"});
    ASSERT_TRUE(clipboard_becomes("jan@example.nl"));
    const std::string other = dir_.file("other.txt");
    test::write_text_file(other, "iets anders");
    // In the foreground (-quiet), so that the test can stop it.
    test::Process xclip = test::Process::spawn(
        {"sh", "-c", "exec xclip -selection clipboard -quiet -i \"$0\" 2>/dev/null", other}, {}, true);
    // The other program must own the clipboard before the two-second delay ends, or the binary
    // would clear its own copy.
    ASSERT_TRUE(clipboard_becomes("iets anders"));
    RunResult r = running.get();
    // The binary exits normally and reports that it left the foreign text.
    expect_success(r, "", notice(2) + "Klembord bevat iets anders; niet gewist.\n");
    EXPECT_EQ(clipboard_text(), "iets anders");
}

// What the wait keeps in memory; not under AddressSanitizer, whose allocator
// keeps freed blocks aside unwiped on purpose.
#if !defined(__SANITIZE_ADDRESS__)
// The system call a thread sleeps in, from /proc (-1 while it runs).
long sleeping_in(pid_t pid)
{
    // While the process is blocked, the first field of this file is the system call number. While
    // it runs, the field is the word "running", which fails to parse and gives -1.
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall >> number ? number : -1;
}

constexpr long SYSCALL_CLOCK_NANOSLEEP = 230;
// A password only the vault and this test know, in JSON without escapes, so
// that a copy of the vault's reply holds it as it is.
constexpr auto LONE_PASSWORD = test::masked_secret("alleen-hier-ünïek-38152");
// A piece this long is found nowhere else by chance; one starts every few
// bytes, so that a copy cut short still holds one whole.
constexpr std::size_t PIECE = 12;
// Example: for a 25-byte value, pieces start at 0, 4, 8, 12 and, clamped, 13 (25 - 12). Every run
// of 12 bytes is checked without reading overlapping pieces at every offset.
constexpr std::size_t PIECE_STEP = 4;

TEST_F(GetCopy, WhileItWaitsOnlyTheValueAndTheClipboardsCopyAreInMemory)
{
    // The plain password exists only in this string. It is wiped once the test no longer needs it.
    std::string password;
    for (std::uint8_t b : LONE_PASSWORD)
        password.push_back(static_cast<char>(b ^ test::SECRET_MASK));
    // A separate vault holds only this entry, so no other stored text can share a piece with the
    // secret.
    test::VaultServer vault;
    vault.load({{"keys", json::array({{{"public_key", test::public_key_file_line(key_)},
                                       {"entries", json::array({{{"id", 1},
                                                                 {"name", "Lang"},
                                                                 {"url", "https://lang.example.nl"},
                                                                 {"password", password}}})}}})}});
    // A 600-second delay keeps the binary sleeping throughout the memory scan.
    write_settings(vault.base_url(), 600);
    // Spawned directly, not through tavro(), because the scan needs the child's pid.
    test::Process get = test::Process::spawn({test::tavro_binary(), "get", "Lang", "--copy"},
                                             {{"TAVRO_CONFIG", config_}, {"SSH_AUTH_SOCK", std::nullopt}});
    // Asleep for the wait: the value is on the clipboard and the stack is wiped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for up to 30 s until the process sleeps in that call, which marks the
    // start of the wait.
    while (sleeping_in(get.pid()) != SYSCALL_CLOCK_NANOSLEEP && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the process never got there, the scan would not describe the waiting state, so the test
    // stops.
    ASSERT_EQ(sleeping_in(get.pid()), SYSCALL_CLOCK_NANOSLEEP);

    // The entry's password and the clipboard service's copy, nothing else:
    // no piece of the reply or of the value in a frame that has returned.
    // Read before another program asks for the text, which passes it through
    // the X library's buffers.
    EXPECT_EQ(test::count_in_memory_of(get.pid(), LONE_PASSWORD), 2u);
    // Requires the value to be at least PIECE bytes long, or last would wrap around as an unsigned
    // value.
    const std::span<const std::uint8_t> whole(LONE_PASSWORD);
    const std::size_t last = whole.size() - PIECE;
    // at is clamped to last, so the final piece ends exactly at the end of the value. The break
    // after checking last ends the loop once.
    for (std::size_t at = 0;; at = std::min(at + PIECE_STEP, last)) {
        EXPECT_EQ(test::count_in_memory_of(get.pid(), whole.subspan(at, PIECE)), 2u) << "piece at " << at;
        if (at == last)
            break;
    }
    // Read after the scan, as the earlier comment explains, and confirms that the clipboard held
    // the value during the scan.
    EXPECT_EQ(clipboard_text(), password);
    // Wipes this test's own plain copy.
    std::fill(password.begin(), password.end(), '\0');
}
#endif

TEST_F(GetCopy, JsonWinsOverCopyAndLeavesTheClipboardAlone)
{
    // --json takes precedence: the entry is printed, and --copy is ignored.
    RunResult r = tavro({"get", "id:42", "--copy", "--json"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\"password\": \"pw-42\""), std::string::npos);
    EXPECT_EQ(r.err, "");
    // Nothing was put on the clipboard, so xclip reads nothing.
    EXPECT_EQ(clipboard_text(), "<none>");
}

TEST_F(GetCopy, NoDisplayIsAnError)
{
    // The X server is running, but with DISPLAY removed the binary cannot find it.
    RunResult r = tavro({"get", "id:42", "--copy"}, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tavro: ", 0), 0u);
    // The copy notice is not printed when the copy fails.
    EXPECT_EQ(r.err.find("Gekopieerd"), std::string::npos);
}

} // namespace
} // namespace tavro
