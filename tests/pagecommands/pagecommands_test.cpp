// The page commands through the dispatcher, without a GUI: against the test
// vault server, with a key file, a passphrase-protected key file and a real
// ssh-agent. Clipboard cases live in pagecommands_clipboard_test.

#include "pagecommands_fixture.hpp"

#include "common/facts.hpp"
#include "config/settings.hpp"
#include "pagecommands/arguments.hpp"
#include "passgen/password.hpp"
#include "support/agent_fixture.hpp"
#include "support/process.hpp"
#include "support/vault_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro {

using config::default_server_url;
using config::default_settings;
using config::settings_file_text;
using config::settings_to_json;
using identity::PASSPHRASE_NEEDED;
using passgen::PASSWORD_ALPHABET;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::PageCall;
using test::SettingsFile;

// The passphrase ssh-keygen -N sets on the protected key, and the one the unlock tests send. Any
// other text, even an empty one, is refused with WRONG_PASSPHRASE_TEXT.
const std::string PASSPHRASE = "paard batterij nietje";
// Replies are compared as whole strings, so these texts must match the commands' errors byte for
// byte.
const std::string WRONG_PASSPHRASE_TEXT = "Verkeerde wachtzin voor de sleutel.";
const std::string HTTPS_ONLY_TEXT = "Gebruik https:// (http mag alleen voor localhost).";

// Every key loaded with these entries lists them the same way. The second entry has a negative id,
// a quote, a backslash, a tab and a non-ASCII character, and it has no username, url or
// updated_at. PLAIN_LIST therefore checks both the escaping and that absent fields come out as
// empty strings.
json plain_entries()
{
    return json::array({
        {{"id", 1},
         {"name", "Webmail"},
         {"username", "jan"},
         {"url", "https://mail.example/"},
         {"password", "pw-1"},
         {"updated_at", "2024-05-01T10:00:00Z"}},
        {{"id", -7}, {"name", "Zo\"n \\ naam\t€"}, {"password", "pw-2"}},
    });
}

// The page's form of plain_entries: records in field order, compact.
const std::string PLAIN_LIST =
    R"([{"id":1,"name":"Webmail","username":"jan","url":"https://mail.example/","updated_at":"2024-05-01T10:00:00Z"},)"
    R"({"id":-7,"name":"Zo\"n \\ naam\t€","username":"","url":"","updated_at":""}])";

// A passphrase-protected key with one bcrypt_pbkdf round: the same format and
// ciphers as OpenSSH's default 16 rounds, at a cost the sanitizer build bears.
std::string make_protected_key(const test::TempDir& dir, const std::string& name, const std::string& comment)
{
    const std::string path = dir.file(name);
    test::RunOptions options;
    // -a 1 sets the key derivation rounds, -N the passphrase, -C the comment and -f the output
    // path. -q keeps ssh-keygen quiet.
    options.argv = {"ssh-keygen", "-q",       "-t", "ed25519", "-a", "1",
                    "-N",         PASSPHRASE, "-C", comment,   "-f", path};
    // A failed ssh-keygen throws with its stderr, so the suite set-up fails instead of every test
    // meeting a missing key.
    if (test::RunResult r = test::run(options); r.exit_code != 0)
        throw std::runtime_error("ssh-keygen failed: " + r.err);
    return path;
}

class PageCommands : public ::testing::Test {
protected:
    // The keys, the agent and the server are made once for the whole suite. The plain, locked and
    // agent keys all see plain_entries on the server, so a list through any of them gives
    // PLAIN_LIST. The empty key sees no entries and lists as "[]". Only the agent key is added to
    // the agent.
    static void SetUpTestSuite()
    {
        keys_ = std::make_unique<test::TempDir>();
        plain_key_ = test::make_ssh_key(*keys_, "plain", "ed25519", "plain@test");
        locked_key_ = make_protected_key(*keys_, "locked", "locked@test");
        agent_key_ = test::make_ssh_key(*keys_, "agent", "ed25519", "agent@test");
        empty_key_ = test::make_ssh_key(*keys_, "empty", "ed25519", "empty@test");
        agent_ = std::make_unique<test::SshAgent>();
        agent_->add(agent_key_);
        server_ = std::make_unique<test::VaultServer>();
        server_->load({{"keys", json::array({
                                    test::vault_key(plain_key_, plain_entries()),
                                    test::vault_key(locked_key_, plain_entries()),
                                    test::vault_key(agent_key_, plain_entries()),
                                    test::vault_key(empty_key_, json::array()),
                                })}});
    }
    // Released in reverse order of creation: the server and the agent go before the folder that
    // holds the keys.
    static void TearDownTestSuite()
    {
        server_.reset();
        agent_.reset();
        keys_.reset();
    }

    // state_ is a per-test member, so each test starts with an empty cache and no cached
    // passphrase. clear() drops the server's recorded requests and any route set by route(), which
    // AServiceRefusalIsTheReplyAndLeavesTheCache relies on. The test's own config file then gets
    // the plain key and this server's URL.
    void SetUp() override
    {
        server_->clear();
        settings_.server_url = server_->base_url();
        settings_.key_path = plain_key_;
        save();
    }

    // Commands read the settings from the file that TAVRO_CONFIG names, so a change to settings_
    // takes effect only after save(). Even then a fresh list cache can hide it, as
    // ForceFetchesAndStoresTheNewList shows.
    void save() { test::write_settings(config_, settings_); }

    // Requests the server received since the last look.
    std::size_t requests_seen()
    {
        // Counting and clearing together make each result cover only the requests since the
        // previous call. A call whose result is dropped simply resets the count. The clear also
        // drops routes set on the server.
        std::size_t n = server_->requests().size();
        server_->clear();
        return n;
    }

    // Dispatches against this test's state_; test::page fails the test when the name is not
    // handled or no answer comes.
    pagecommands::Reply page(const std::string& command, const std::string& arguments = "{}",
                             const pagecommands::ShellHooks& hooks = {})
    {
        return test::page(state_, command, arguments, hooks);
    }

    static std::string key_info_of(const std::string& key)
    {
        // The expected key_info reply, built by hand. Each value is dumped as a JSON string, so
        // quotes or backslashes in a path are escaped. public_key comes before fingerprint because
        // replies are compared as exact text.
        return R"({"public_key":)" + json(test::public_key_file_line(key)).dump() + R"(,"fingerprint":)" +
               json(test::keygen_fingerprint(key)).dump() + "}";
    }

    static inline std::unique_ptr<test::TempDir> keys_;
    static inline std::string plain_key_, locked_key_, agent_key_, empty_key_;
    static inline std::unique_ptr<test::SshAgent> agent_;
    static inline std::unique_ptr<test::VaultServer> server_;

    // Members are set up in declaration order: dir_ before config_, which names a file in it, and
    // config_ before config_env_, which points TAVRO_CONFIG at that file.
    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
    test::ScopedEnv config_env_{"TAVRO_CONFIG", config_};
    // SSH_AUTH_SOCK is unset for every test, so the agent can be reached only where a test sets it
    // to agent_'s socket.
    test::ScopedEnv agent_env_{"SSH_AUTH_SOCK", std::nullopt};
    SettingsFile settings_;
    test::TestClock clock_;
    // Built from clock_.source(), so clock_.advance() moves the time the list cache sees. clock_
    // is declared first, so it exists when this initialiser runs.
    std::shared_ptr<pagecommands::AppState> state_ = pagecommands::make_app_state(clock_.source());
};

// --- dispatch ------------------------------------------------------------------

TEST_F(PageCommands, OnlyTheExactNameIsKnown)
{
    // Case, a leading or trailing space, a suffix, a hyphen, camel case, the empty name and a
    // trailing newline: each near miss of a known name must be refused.
    for (const std::string name :
         {"List", "list ", " list", "lists", "LIST", "", "key-info", "getSettings", "copy\n"}) {
        SCOPED_TRACE("[" + name + "]");
        // The body holds both force and id, so a refusal cannot come from a missing argument.
        PageCall pending = PageCall::json(name, R"({"force":true,"id":1})");
        EXPECT_FALSE(pagecommands::invoke_handler(state_, {}, pending.call()));
        // Left to the shell as it came: same name, not answered, and still
        // answerable, as the shell then does.
        EXPECT_EQ(pending.call().command(), name);
        EXPECT_EQ(pending.answers(), 0);
        // The test answers in the shell's place. The count moving from 0 to 1 proves the call was
        // left answerable.
        pending.call().answer(fail(pagecommands::unknown_command_text(name)));
        EXPECT_EQ(pending.answers(), 1);
    }
    // None of the refused names reached the vault server.
    EXPECT_EQ(requests_seen(), 0u);
    // The name is quoted exactly as given, trailing space included.
    EXPECT_EQ(pagecommands::unknown_command_text("List"), "Onbekende opdracht \"List\".");
    EXPECT_EQ(pagecommands::unknown_command_text("list "), "Onbekende opdracht \"list \".");
}

struct ArgumentCase {
    std::string command;
    pagecommands::BodyKind kind;
    std::string body;
    std::string error;
};

TEST_F(PageCommands, ArgumentsThatDoNotConvertFailBeforeTheCommandRuns)
{
    // A raw body where JSON arguments are expected fails with this text after the usual prefix.
    const std::string raw = std::string(pagecommands::RAW_BODY_DESCRIPTION);
    // Each error is "Ongeldig argument" with the argument name and the command, then the
    // conversion detail. The detail shows the value as parsed: 1e2 is reported as floating point
    // 100.0. 9223372036854775808 is 2^63, one past the largest i64, so it is an invalid value
    // rather than a wrong type.
    const std::vector<ArgumentCase> cases = {
        {"list", pagecommands::BodyKind::json, "{}",
         R"(Ongeldig argument "force" voor de opdracht "list": missing field `force`)"},
        {"list", pagecommands::BodyKind::json, R"({"force":"false"})",
         R"(Ongeldig argument "force" voor de opdracht "list": invalid type: string "false", expected a boolean)"},
        {"list", pagecommands::BodyKind::json, R"({"force":null})",
         R"(Ongeldig argument "force" voor de opdracht "list": invalid type: null, expected a boolean)"},
        {"list", pagecommands::BodyKind::json, R"({"force":0})",
         R"(Ongeldig argument "force" voor de opdracht "list": invalid type: integer `0`, expected a boolean)"},
        {"list", pagecommands::BodyKind::raw, R"({"force":true})",
         R"(Ongeldig argument "force" voor de opdracht "list": )" + raw},
        {"list", pagecommands::BodyKind::json, "[true]",
         R"(Ongeldig argument "force" voor de opdracht "list": invalid type: sequence, expected a map)"},
        {"copy", pagecommands::BodyKind::json, R"({"id":1.5})",
         R"(Ongeldig argument "id" voor de opdracht "copy": invalid type: floating point `1.5`, expected i64)"},
        {"copy", pagecommands::BodyKind::json, R"({"id":1e2})",
         R"(Ongeldig argument "id" voor de opdracht "copy": invalid type: floating point `100.0`, expected i64)"},
        {"copy", pagecommands::BodyKind::json, R"({"id":9223372036854775808})",
         R"(Ongeldig argument "id" voor de opdracht "copy": invalid value: integer `9223372036854775808`, expected i64)"},
        {"copy", pagecommands::BodyKind::json, R"({"id":"1"})",
         R"(Ongeldig argument "id" voor de opdracht "copy": invalid type: string "1", expected i64)"},
        {"copy", pagecommands::BodyKind::json, R"({"id":null})",
         R"(Ongeldig argument "id" voor de opdracht "copy": invalid type: null, expected i64)"},
        {"copy", pagecommands::BodyKind::json, R"({"ID":1})",
         R"(Ongeldig argument "id" voor de opdracht "copy": missing field `id`)"},
        {"create", pagecommands::BodyKind::json, R"({"entry":{"name":"x"}})",
         R"(Ongeldig argument "entry" voor de opdracht "create": missing field `password`)"},
        {"create", pagecommands::BodyKind::json, R"({"entry":{"password":"p"}})",
         R"(Ongeldig argument "entry" voor de opdracht "create": missing field `name`)"},
        {"create", pagecommands::BodyKind::json, R"({"entry":{"name":"x","password":"p","url":null}})",
         R"(Ongeldig argument "entry" voor de opdracht "create": invalid type: null, expected a string)"},
        {"create", pagecommands::BodyKind::json, R"({"entry":null})",
         R"(Ongeldig argument "entry" voor de opdracht "create": invalid type: null, expected struct NewEntry)"},
        {"create", pagecommands::BodyKind::json, R"({})",
         R"(Ongeldig argument "entry" voor de opdracht "create": missing field `entry`)"},
        {"generate", pagecommands::BodyKind::json, R"({"length":-1})",
         R"(Ongeldig argument "length" voor de opdracht "generate": invalid value: integer `-1`, expected usize)"},
        {"generate", pagecommands::BodyKind::json, R"({"length":10.5})",
         R"(Ongeldig argument "length" voor de opdracht "generate": invalid type: floating point `10.5`, expected usize)"},
        {"generate", pagecommands::BodyKind::json, R"({"length":"12"})",
         R"(Ongeldig argument "length" voor de opdracht "generate": invalid type: string "12", expected usize)"},
        {"generate", pagecommands::BodyKind::raw, "",
         R"(Ongeldig argument "length" voor de opdracht "generate": )" + raw},
        {"unlock", pagecommands::BodyKind::json, "{}",
         R"(Ongeldig argument "passphrase" voor de opdracht "unlock": missing field `passphrase`)"},
        {"unlock", pagecommands::BodyKind::json, R"({"passphrase":null})",
         R"(Ongeldig argument "passphrase" voor de opdracht "unlock": invalid type: null, expected a string)"},
        {"unlock", pagecommands::BodyKind::json, "{\"passphrase\":",
         R"(Ongeldig argument "passphrase" voor de opdracht "unlock": )"
         "parse error at line 1, column 15: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {"save_settings", pagecommands::BodyKind::json, "{}",
         R"(Ongeldig argument "settings" voor de opdracht "save_settings": missing field `settings`)"},
        {"save_settings", pagecommands::BodyKind::json, R"({"settings":{"clear_seconds":"30"}})",
         R"(Ongeldig argument "settings" voor de opdracht "save_settings": invalid type: string "30", expected u64)"},
        {"save_settings", pagecommands::BodyKind::json, R"({"settings":{"server_url":null}})",
         R"(Ongeldig argument "settings" voor de opdracht "save_settings": invalid type: null, expected a string)"},
        {"save_settings", pagecommands::BodyKind::json, R"({"settings":"https://x"})",
         R"(Ongeldig argument "settings" voor de opdracht "save_settings": invalid type: string "https://x", expected struct Settings)"},
        {"save_settings", pagecommands::BodyKind::json, R"({"settings":[1,2,3,4,5,6]})",
         R"(Ongeldig argument "settings" voor de opdracht "save_settings": invalid length 6, expected fewer elements in array)"},
    };
    // Read before the cases, so a save_settings case that wrote the file would show as a change at
    // the end.
    const std::string file_before = test::read_text_file(config_);
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body);
        // Built with the constructor rather than json(), so each case can choose its body kind.
        PageCall pending(c.command, pagecommands::CallBody{c.kind, c.body});
        // A known name is handled even with bad arguments; the conversion failure comes back as
        // the error reply.
        ASSERT_TRUE(pagecommands::invoke_handler(state_, {}, pending.call()));
        auto reply = pending.wait();
        ASSERT_TRUE(reply);
        EXPECT_EQ(test::describe(*reply), "error: " + c.error);
    }
    EXPECT_EQ(requests_seen(), 0u) << "no command body may run";
    EXPECT_EQ(test::read_text_file(config_), file_before);
}

TEST_F(PageCommands, ArgumentsTheCommandDoesNotNameAreIgnored)
{
    // Keys the command does not read are ignored. hide accepts an array body, and key_info, which
    // takes no arguments, accepts raw bytes.
    EXPECT_EQ(test::describe(page("list", R"({"force":false,"id":"x","extra":[1]})")), PLAIN_LIST);
    EXPECT_EQ(test::describe(page("hide", "[1,2]")), "null");
    PageCall raw = PageCall::raw("key_info", "\x01\x02");
    ASSERT_TRUE(pagecommands::invoke_handler(state_, {}, raw.call()));
    EXPECT_EQ(test::describe(*raw.wait()), key_info_of(plain_key_));
}

// --- generate and hide ------------------------------------------------------------

TEST_F(PageCommands, GenerateTakesTheLengthClampedTo8To128)
{
    // A missing or null length gives 24. Lengths below 8 rise to 8 and lengths above 128 fall to
    // 128, including 18446744073709551615, the largest u64. 9 and 128 pass unchanged.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"{}", 24},
        {R"({"length":null})", 24},
        {R"({"length":4})", 8},
        {R"({"length":0})", 8},
        {R"({"length":9})", 9},
        {R"({"length":128})", 128},
        {R"({"length":129})", 128},
        {R"({"length":18446744073709551615})", 128},
    };
    for (const auto& [arguments, length] : cases) {
        SCOPED_TRACE(arguments);
        pagecommands::Reply reply = page("generate", arguments);
        ASSERT_TRUE(reply) << reply.error();
        // The reply is a JSON string, so it is parsed before its length is taken. The alphabet
        // check then covers every character.
        const json password = json::parse(*reply);
        ASSERT_TRUE(password.is_string());
        const std::string text = password.get<std::string>();
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(text.find_first_not_of(PASSWORD_ALPHABET), std::string::npos) << text;
    }
}

TEST_F(PageCommands, HideAsksTheShellAndRepliesNull)
{
    int hidden = 0;
    // The hook counts how often the shell was asked to hide; one hide call must run it exactly
    // once.
    pagecommands::ShellHooks hooks{[&] { ++hidden; }};
    EXPECT_EQ(test::describe(page("hide", "{}", hooks)), "null");
    EXPECT_EQ(hidden, 1);
    // No window to hide (no hook): still null.
    EXPECT_EQ(test::describe(page("hide")), "null");
}

// --- settings -------------------------------------------------------------------

TEST_F(PageCommands, GetSettingsWithoutAFileRepliesTheDefaultsAndWhereTheFileWouldBe)
{
    // HOME is moved so the default key path is predictable, and TAVRO_CONFIG names a file in a
    // folder that does not exist. These scoped values override the fixture's for this test only.
    const std::string home = dir_.file("home");
    const std::string missing = dir_.file("nowhere/config.json");
    test::ScopedEnv home_env("HOME", home);
    test::ScopedEnv config_env("TAVRO_CONFIG", missing);
    // The defaults in order: the default server URL, key_source agent, HOME's .ssh/id_ed25519, an
    // empty agent_key and 30 seconds. The would-be config path and VERSION follow.
    const std::string expected = R"({"settings":{"server_url":")" + std::string(default_server_url()) +
                                 R"(","key_source":"agent","key_path":")" + home +
                                 R"(/.ssh/id_ed25519","agent_key":"","clear_seconds":30},"config_file":")" +
                                 missing + R"(","version":")" + std::string(VERSION) + R"("})";
    EXPECT_EQ(test::describe(page("get_settings")), expected);
}

TEST_F(PageCommands, SaveSettingsFillsMissingKeysWithDefaultsAndNormalises)
{
    test::ScopedEnv home_env("HOME", dir_.file("home"));
    const std::string defaults = settings_to_json(default_settings());
    // An empty settings object is filled entirely with defaults, both in the reply and in the
    // written file.
    EXPECT_EQ(test::describe(page("save_settings", R"({"settings":{}})")), defaults);
    EXPECT_EQ(test::read_text_file(config_), settings_file_text(default_settings()));

    // Worked case: the URL is trimmed and loses its trailing slashes but keeps LOCALHOST's case
    // and its http scheme. key_source and key_path are trimmed, clear_seconds 0 becomes 30, and
    // the unknown key is dropped.
    const std::string given =
        R"({"settings":{"server_url":"  http://LOCALHOST:8080//  ","key_source":" file ",)"
        R"("key_path":" /k ","clear_seconds":0,"unknown":1}})";
    const std::string normal = R"({"server_url":"http://LOCALHOST:8080","key_source":"file","key_path":"/k",)"
                               R"("agent_key":"","clear_seconds":30})";
    EXPECT_EQ(test::describe(page("save_settings", given)), normal);
    // get_settings then serves the normalised values from the file just written.
    EXPECT_TRUE(
        test::describe(page("get_settings")).starts_with(R"({"settings":)" + normal + R"(,"config_file":)"));
}

TEST_F(PageCommands, SaveSettingsThatFailValidationChangeNeitherFileNorCache)
{
    // The cache is filled first, so a failed save that emptied it would cost requests at the later
    // list.
    ASSERT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    requests_seen();
    const std::string file_before = test::read_text_file(config_);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"server_url":"http://example.com"})", HTTPS_ONLY_TEXT},
        {R"({"server_url":"localhost:8080"})", HTTPS_ONLY_TEXT},
        {R"({"server_url":"https://"})", "Server-URL is geen geldige URL."},
        {R"({"key_source":"file","key_path":"   "})", "Kies een sleutelbestand."},
    };
    for (const auto& [settings, error] : cases) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(test::describe(page("save_settings", R"({"settings":)" + settings + "}")),
                  "error: " + error);
    }
    EXPECT_EQ(test::read_text_file(config_), file_before);
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 0u) << "the cache stayed fresh";
}

// --- the cache ------------------------------------------------------------------

TEST_F(PageCommands, ListIsServedFromTheCacheForLessThanSixtySeconds)
{
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    // An uncached list costs exactly two requests.
    EXPECT_EQ(requests_seen(), 2u) << "a challenge and the signed search";

    // The list was fetched at t=0 and is still served at t=59 s. At t=60 s it has expired, so the
    // cache lifetime is strictly under sixty seconds.
    clock_.advance(59s);
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 0u) << "a hit contacts nothing";

    clock_.advance(1s);
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 2u) << "sixty seconds on, the list is fetched again";
    // The fetch at t=60 s restarted the lifetime, so this read is a hit.
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 0u) << "and the fetch made the cache fresh";
}

TEST_F(PageCommands, ForceFetchesAndStoresTheNewList)
{
    ASSERT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    // A key with no entries, so any list that reads the new settings shows "[]".
    settings_.key_path = empty_key_; // another key sees another list
    save();
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST)
        << "fresh cache, settings unread";
    requests_seen();
    // force skips the cache, reads the saved settings and replaces the cached list.
    EXPECT_EQ(test::describe(page("list", R"({"force":true})")), "[]");
    EXPECT_EQ(requests_seen(), 2u);
    // The empty list is cached like any other.
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), "[]");
    EXPECT_EQ(requests_seen(), 0u);
}

TEST_F(PageCommands, AFailedFetchLeavesTheCacheAsItWas)
{
    ASSERT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    // A URL that fails validation, so the forced fetch fails before any request is made.
    settings_.server_url = "https://";
    save();
    EXPECT_EQ(test::describe(page("list", R"({"force":true})")), "error: Server-URL is geen geldige URL.");
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST) << "fresh stays fresh";

    // Past the lifetime the cached list is no longer served, so the non-forced list fetches and
    // meets the bad URL. With the URL restored it fetches again, which shows the failure did not
    // refresh the expired entry.
    clock_.advance(60s);
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), "error: Server-URL is geen geldige URL.");
    settings_.server_url = server_->base_url();
    save();
    requests_seen();
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 2u) << "expired stays expired";
}

TEST_F(PageCommands, AServiceRefusalIsTheReplyAndLeavesTheCache)
{
    // The service refuses the search with 403, and the error text in its body becomes the reply.
    server_->route("/api/ssh/search", {{"status", 403}, {"body", R"({"error":"sleutel ingetrokken"})"}});
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), "error: sleutel ingetrokken");
    // Drops the 403 route along with the recorded requests.
    server_->clear();
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 2u) << "the empty cache was not filled by the refusal";
}

TEST_F(PageCommands, CreateRepliesTheStoredEntryAndEmptiesTheCache)
{
    // A key of its own, so that the entry made here shows in no other test.
    const std::string key = test::make_ssh_key(dir_, "creator", "ed25519", "creator@test");
    // Loaded with this key and no entries, so the entry created below is the key's only entry.
    server_->load({{"keys", json::array({test::vault_key(key, json::array())})}});
    settings_.key_path = key;
    save();
    ASSERT_EQ(test::describe(page("list", R"({"force":false})")), "[]");

    // Padded name and username, an empty url, and a password with spaces inside and around it.
    pagecommands::Reply created =
        page("create", R"({"entry":{"name":"  Nieuw  ","username":" u ","url":"","password":" p w "}})");
    ASSERT_TRUE(created) << created.error();
    const json entry = json::parse(*created);
    // Name and username come back trimmed. updated_at is taken from the reply itself, since the
    // server sets it.
    EXPECT_EQ(*created, R"({"id":1,"name":"Nieuw","username":"u","url":"","updated_at":)" +
                            entry["updated_at"].dump() + "}");
    // The password reached the vault untrimmed.
    EXPECT_EQ(server_->entries(test::keygen_fingerprint(key))[0]["password"], " p w ");

    requests_seen();
    pagecommands::Reply listed = page("list", R"({"force":false})");
    EXPECT_EQ(requests_seen(), 2u) << "create emptied the cache";
    // The fresh list holds exactly the created entry, in the same form as the create reply.
    EXPECT_EQ(test::describe(listed), "[" + *created + "]");
}

TEST_F(PageCommands, CreateThatFailsItsCheckLeavesTheCache)
{
    ASSERT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    requests_seen();
    // The blank name fails after trimming, and the empty password fails even though passwords are
    // otherwise kept as given. Neither case reaches the server.
    EXPECT_EQ(test::describe(page("create", R"({"entry":{"name":"  ","password":"p"}})")),
              "error: Geef een naam op.");
    EXPECT_EQ(test::describe(page("create", R"({"entry":{"name":"n","password":""}})")),
              "error: Het wachtwoord mag niet leeg zijn.");
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    EXPECT_EQ(requests_seen(), 0u);
}

TEST_F(PageCommands, SaveSettingsEmptiesTheCacheAndKeepsThePassphrase)
{
    settings_.key_path = locked_key_;
    save();
    // Unlocked first, so that the locked key can sign the list.
    ASSERT_EQ(test::describe(page("unlock", json({{"passphrase", PASSPHRASE}}).dump())), "null");
    ASSERT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    requests_seen();
    // These settings equal the ones in force, so only the act of saving can have emptied the
    // cache.
    const std::string same = R"({"server_url":)" + json(settings_.server_url).dump() +
                             R"(,"key_source":"file","key_path":)" + json(locked_key_).dump() +
                             R"(,"agent_key":"","clear_seconds":30})";
    EXPECT_EQ(test::describe(page("save_settings", R"({"settings":)" + same + "}")), same);
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
    // The list fetches again with two requests and still signs with the locked key without a new
    // unlock: the cached passphrase survived the save.
    EXPECT_EQ(requests_seen(), 2u);
}

TEST_F(PageCommands, VaultCommandsRefuseSettingsThatFailValidation)
{
    // Copies the fixture's settings with a new URL and key path.
    auto with = [this](std::string url, std::string key_path) {
        SettingsFile settings = settings_;
        settings.server_url = std::move(url);
        settings.key_path = std::move(key_path);
        return settings;
    };
    const std::vector<std::pair<SettingsFile, std::string>> cases = {
        {with("http://example.com", plain_key_), HTTPS_ONLY_TEXT},
        {with("http://127.0.0.2:1", plain_key_), HTTPS_ONLY_TEXT},
        {with(server_->base_url(), ""), "Kies een sleutelbestand."},
    };
    for (const auto& [settings, error] : cases) {
        test::write_settings(config_, settings);
        for (const auto& [command, arguments] : std::vector<std::pair<std::string, std::string>>{
                 {"list", R"({"force":true})"},
                 {"copy", R"({"id":1})"},
                 {"create", R"({"entry":{"name":"n","password":"p"}})"}}) {
            SCOPED_TRACE(command + " with " + settings.to_json().dump());
            EXPECT_EQ(test::describe(page(command, arguments)), "error: " + error);
        }
    }
    // All three vault commands failed validation before sending any request.
    EXPECT_EQ(requests_seen(), 0u);
}

// --- quitting while commands run ---------------------------------------------------

TEST_F(PageCommands, QuittingWaitsForACreateUnderWay)
{
    const std::string key = test::make_ssh_key(dir_, "quitter", "ed25519", "quitter@test");
    server_->load({{"keys", json::array({test::vault_key(key, json::array())})}});
    settings_.key_path = key;
    save();
    // Every response is held for a second, so the create is still under way when finish_writes
    // starts.
    server_->command({{"cmd", "delay"}, {"ms", 1000}});

    PageCall create = PageCall::json("create", R"({"entry":{"name":"Laatste","password":"nog net"}})");
    ASSERT_TRUE(pagecommands::invoke_handler(state_, {}, create.call()));
    // finish_writes returns true when the pending writes ended within its limit.
    EXPECT_TRUE(pagecommands::finish_writes(*state_));
    // Answered before the wait ended: the entry reached the vault, once.
    EXPECT_EQ(create.answers(), 1);
    const json stored = server_->entries(test::keygen_fingerprint(key));
    ASSERT_EQ(stored.size(), 1u) << stored.dump();
    EXPECT_EQ(stored[0]["password"], "nog net");
}

TEST_F(PageCommands, QuittingDoesNotWaitForReads)
{
    // The search hangs, so the list gets no answer during the test.
    server_->route("/api/ssh/search", {{"hang", true}});
    PageCall list = PageCall::json("list", R"({"force":true})");
    ASSERT_TRUE(pagecommands::invoke_handler(state_, {}, list.call()));
    // Only writes are waited for: finish_writes returns true while the read is still unanswered.
    EXPECT_TRUE(pagecommands::finish_writes(*state_));
    EXPECT_EQ(list.answers(), 0) << "the list is still held by the server";
}

TEST_F(PageCommands, QuittingWaitsNoLongerThanItsLimit)
{
    server_->route("/api/ssh/create", {{"hang", true}});
    PageCall create = PageCall::json("create", R"({"entry":{"name":"Nooit","password":"x"}})");
    ASSERT_TRUE(pagecommands::invoke_handler(state_, {}, create.call()));
    // With a 200 ms limit the wait gives up and reports false.
    EXPECT_FALSE(pagecommands::finish_writes(*state_, 200ms));
    EXPECT_EQ(create.answers(), 0) << "the create is still held by the server";
}

// --- identity, unlock and key_info -----------------------------------------------------

TEST_F(PageCommands, UnlockCachesOnlyAnAcceptedPassphrase)
{
    settings_.key_path = locked_key_;
    save();
    const std::string needed = "error: " + std::string(PASSPHRASE_NEEDED);
    // Both need the key, so both fail until the passphrase is given.
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), needed);
    EXPECT_EQ(test::describe(page("key_info")), needed);

    // An empty passphrase is a passphrase: wrong, not missing; nothing cached.
    EXPECT_EQ(test::describe(page("unlock", R"({"passphrase":""})")), "error: " + WRONG_PASSPHRASE_TEXT);
    EXPECT_EQ(test::describe(page("key_info")), needed);

    // The accepted passphrase is cached, and key_info can now open the key.
    EXPECT_EQ(test::describe(page("unlock", json({{"passphrase", PASSPHRASE}}).dump())), "null");
    EXPECT_EQ(test::describe(page("key_info")), key_info_of(locked_key_));

    // A wrong passphrase later leaves the accepted one in force.
    EXPECT_EQ(test::describe(page("unlock", R"({"passphrase":"fout"})")), "error: " + WRONG_PASSPHRASE_TEXT);
    // The forced list signs with the earlier accepted passphrase.
    EXPECT_EQ(test::describe(page("list", R"({"force":true})")), PLAIN_LIST);
}

TEST_F(PageCommands, UnlockOpensTheKeyFileAlsoWhileTheAgentIsInUse)
{
    // With the agent in use, unlock still opens the key file named in key_path.
    test::ScopedEnv agent_env("SSH_AUTH_SOCK", agent_->socket_path());
    settings_.key_source = "agent";
    settings_.key_path = locked_key_;
    save();
    EXPECT_EQ(test::describe(page("unlock", json({{"passphrase", PASSPHRASE}}).dump())), "null");
    EXPECT_EQ(test::describe(page("key_info")), key_info_of(agent_key_)) << "the agent stays in use";
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);

    settings_.key_source = "file";
    save();
    // Switching to the file source needs no new unlock.
    EXPECT_EQ(test::describe(page("key_info")), key_info_of(locked_key_)) << "the cached passphrase opens it";
}

TEST_F(PageCommands, UnlockOfAKeyWithoutPassphraseAcceptsAnyText)
{
    // The key has no passphrase, so any text unlocks it.
    EXPECT_EQ(test::describe(page("unlock", R"({"passphrase":"wat dan ook"})")), "null");
    EXPECT_EQ(test::describe(page("key_info")), key_info_of(plain_key_));
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
}

TEST_F(PageCommands, UnlockOfAMissingKeyFileRepliesTheReadError)
{
    settings_.key_path = dir_.file("absent");
    save();
    // Only the start of the error is compared: the path and the prefix, not the cause that
    // follows.
    pagecommands::Reply reply = page("unlock", R"({"passphrase":"x"})");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("Kan sleutelbestand " + dir_.file("absent") + " niet lezen: "))
        << reply.error();
}

TEST_F(PageCommands, KeyInfoNeedsNoServiceAndNoValidSettings)
{
    // key_info never reads the server URL. Valid, unreachable or malformed, the reply is the same
    // and no request is made.
    for (const std::string url : {"http://127.0.0.1:1", "http://example.com", "geen url"}) {
        SCOPED_TRACE(url);
        settings_.server_url = url;
        save();
        EXPECT_EQ(test::describe(page("key_info")), key_info_of(plain_key_));
    }
    EXPECT_EQ(requests_seen(), 0u);
}

TEST_F(PageCommands, TheAgentSignsWhenTheKeySourceIsNotFile)
{
    settings_.key_source = "agent";
    save();
    // The fixture unsets SSH_AUTH_SOCK, so the agent cannot be reached.
    EXPECT_EQ(test::describe(page("key_info")),
              "error: Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld");
    test::ScopedEnv agent_env("SSH_AUTH_SOCK", agent_->socket_path());
    EXPECT_EQ(test::describe(page("key_info")), key_info_of(agent_key_));
    EXPECT_EQ(test::describe(page("list", R"({"force":false})")), PLAIN_LIST);
}

TEST_F(PageCommands, CopyWithoutADisplayRepliesTheClipboardErrorAndTriesAgainNextTime)
{
    test::ScopedEnv display("DISPLAY", std::nullopt);
    const std::string error =
        "error: Geen klembord beschikbaar: de omgevingsvariabele DISPLAY is niet ingesteld.";
    EXPECT_EQ(test::describe(page("copy", R"({"id":1})")), error);
    // After the failure the clipboard slot is still empty, so the next copy tries again and fails
    // the same way.
    EXPECT_EQ(state_->clipboard.with([](auto& slot) { return slot == nullptr; }), true);
    EXPECT_EQ(test::describe(page("copy", R"({"id":1})")), error);
}

// --- faults ---------------------------------------------------------------------

void poison(pagecommands::AppState& state)
{
    // The callback throws while the session is held. The catch lets the caller go on, and the
    // tests below rely on the session staying poisoned from then on.
    try {
        state.session.with(
            [](pagecommands::Session&) { throw std::runtime_error("fault holding the session"); });
    } catch (const std::runtime_error&) {
    }
}

TEST_F(PageCommands, APoisonedSessionEndsOnlyTheTaskThatMeetsIt)
{
    poison(*state_);
    PageCall list = PageCall::json("list", R"({"force":false})");
    ASSERT_TRUE(pagecommands::invoke_handler(state_, {}, list.call()));
    // The task that meets the poisoned session ends and its responder is destroyed; the test polls
    // for that for up to 30 s.
    EXPECT_TRUE(test::wait_until([&] { return list.closed(); }, 30s));
    EXPECT_TRUE(list.dropped_unanswered()) << "the call is dropped, never answered";
    EXPECT_EQ(list.answers(), 0);

    // The workers go on: a command that takes no session lock still answers.
    settings_.key_source = "agent";
    save();
    test::ScopedEnv agent_env("SSH_AUTH_SOCK", agent_->socket_path());
    EXPECT_EQ(test::describe(page("key_info")), key_info_of(agent_key_));
    // generate with no length gives 24 characters, plus the two quotes of the JSON string, so 26.
    EXPECT_EQ(test::describe(page("generate")).size(), 26u);
}

TEST_F(PageCommands, WipeSecretsForgetsThePassphrase)
{
    settings_.key_path = locked_key_;
    save();
    ASSERT_EQ(test::describe(page("unlock", json({{"passphrase", PASSPHRASE}}).dump())), "null");
    // Wiping forgets the cached passphrase, so key_info asks for it again.
    pagecommands::wipe_secrets(*state_);
    EXPECT_EQ(test::describe(page("key_info")), "error: " + std::string(PASSPHRASE_NEEDED));
    // The session is now poisoned, and the wipe must still return.
    poison(*state_);
    pagecommands::wipe_secrets(*state_); // also then, and without ending the program
}

// On the main thread a poisoned session ends the program.
TEST(PageCommandsDeathTest, APoisonedSessionInASynchronousCommandEndsTheProgram)
{
    // The threadsafe style starts the test binary anew in the child and runs only this test there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again from the top and dies in it, so its own
    // folder is never removed by its own hand: it makes it inside this one,
    // which the parent removes.
    test::TempDir dir;
    // Through TMPDIR, the child's own temporary folders are made under dir.
    test::ScopedEnv tmpdir_env("TMPDIR", dir.path());
    test::ScopedEnv config_env("TAVRO_CONFIG", dir.file("config.json"));
    // Runs in the parent and again in the child, and each poisons its own state.
    auto state = pagecommands::make_app_state();
    poison(*state);
    // save_settings runs here on the calling thread. Meeting the poisoned session must end the
    // process with a message that contains PoisonedLock.
    EXPECT_DEATH(
        {
            PageCall save = PageCall::json("save_settings", R"({"settings":{}})");
            pagecommands::invoke_handler(state, {}, save.call());
        },
        "PoisonedLock");
}

} // namespace
} // namespace tavro
