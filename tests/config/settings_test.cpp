// Loading, normalising and validating settings.
#include "config/settings.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

using config::config_path;
using config::default_settings;
using config::key_source_from_text;
using config::key_source_name;
using config::key_source_named;
using config::KeySource;
using config::load_settings;
using config::load_stored_settings;
using config::MAX_SETTINGS_FILE_SIZE;
using config::Settings;
using config::settings_expecting;
using config::settings_field_from_str;
using config::settings_from_value;
using config::settings_problem_notice;
using config::settings_to_json;
using config::SettingsField;
using config::StoredSettings;
using config::validate_settings;

namespace {

// HOME for the fixture; the default key path below is this folder plus /.ssh/id_ed25519.
constexpr const char* HOME = "/home/tester";
const std::string DEFAULT_KEY = "/home/tester/.ssh/id_ed25519";

// Fixture that points TAVRO_CONFIG at config.json in a fresh temporary folder; write() fills that
// file before a load.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", HOME, 1);
        setenv("TAVRO_CONFIG", dir.file("config.json").c_str(), 1);
    }
    void TearDown() override { unsetenv("TAVRO_CONFIG"); }
    void write(const std::string& text) { test::write_text_file(dir.file("config.json"), text); }

    test::TempDir dir;
};

// Compares all five fields with a freshly built default; the tests use it to show that a rejected
// file contributes nothing, not even its well-formed keys.
bool is_defaults(const Settings& s)
{
    Settings d = default_settings();
    return s.server_url == d.server_url && s.key_source == d.key_source && s.key_path == d.key_path &&
           s.agent_key == d.agent_key && s.clear_seconds == d.clear_seconds;
}

TEST_F(SettingsFile, DefaultsWithoutAFile)
{
    Settings s = load_settings();
    EXPECT_EQ(s.server_url, "https://vault.hevelmark.com/tavro");
    EXPECT_EQ(s.key_source, KeySource::agent);
    EXPECT_EQ(s.key_path, DEFAULT_KEY);
    EXPECT_EQ(s.agent_key, "");
    EXPECT_EQ(s.clear_seconds, 30u);
}

// Every one of these files breaks a reading rule, so even its well-formed keys are dropped.
TEST_F(SettingsFile, MalformedFilesLoadAsAllDefaults)
{
    // 129 arrays inside the outer object give a depth of 130, past the 128 levels that
    // NestingUpTo128IsReadable shows are accepted.
    const std::string nested_129 = std::string(129, '[') + std::string(129, ']');
    // In order: byte-order mark, trailing comma, comments, text after the value, empty or blank
    // files, top-level values that are not an object or array, numbers that are not plain
    // non-negative integers (including 2^64, one past u64), null or a number where a string
    // belongs, a duplicate key, six array elements, too deep, an invalid UTF-8 byte inside a
    // string, and an unclosed object.
    const std::vector<std::string> files = {
        "\xEF\xBB\xBF{\"agent_key\": \"x\"}",
        "{\"agent_key\": \"x\",}",
        "{\"agent_key\": \"x\"} // note",
        "/* c */ {\"agent_key\": \"x\"}",
        "{\"agent_key\": \"x\"} {}",
        "{\"agent_key\": \"x\"} x",
        "",
        "   \n",
        "\"https://example.com\"",
        "42",
        "null",
        "{\"agent_key\": \"x\", \"clear_seconds\": \"30\"}",
        "{\"agent_key\": \"x\", \"clear_seconds\": 30.0}",
        "{\"agent_key\": \"x\", \"clear_seconds\": 3e1}",
        "{\"agent_key\": \"x\", \"clear_seconds\": -0}",
        "{\"agent_key\": \"x\", \"clear_seconds\": -1}",
        "{\"agent_key\": \"x\", \"clear_seconds\": 18446744073709551616}",
        "{\"agent_key\": null}",
        "{\"agent_key\": 5}",
        "{\"agent_key\": \"x\", \"agent_key\": \"y\"}",
        "[\"https://a.example\", \"file\", \"/k\", \"x\", 5, 6]",
        "{\"agent_key\": \"x\", \"other\": " + nested_129 + "}",
        "{\"agent_key\": \"\xFF\"}",
        "{\"agent_key\": \"x\"",
    };
    for (const auto& text : files) {
        write(text);
        Settings s = load_settings();
        EXPECT_TRUE(is_defaults(s)) << text;
        // The caller learns why, to tell the user.
        StoredSettings stored = load_stored_settings();
        EXPECT_TRUE(is_defaults(stored.settings)) << text;
        ASSERT_TRUE(stored.problem) << text;
        // The file was read; only its content is wrong, so unreadable stays false.
        EXPECT_FALSE(stored.problem->unreadable) << text;
        EXPECT_FALSE(stored.problem->reason.empty()) << text;
    }
}

TEST_F(SettingsFile, ProblemsNameTheirReason)
{
    struct Case {
        std::string text;
        std::string reason;
    };
    // The MAX_SETTINGS_FILE_SIZE + 1 spaces are blank text that would be allowed around a value,
    // so the size alone is the reason; the array case puts the NUL in the third element, key_path.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF{}", "byte-order mark is not allowed"},
        {"{\"agent_key\": \"x\", \"agent_key\": \"y\"}", "duplicate field `agent_key`"},
        {"{\"clear_seconds\": 30.0}", "invalid type: floating point `30.0`, expected u64"},
        {"{}\xC3", "stream did not contain valid UTF-8"},
        {std::string(MAX_SETTINGS_FILE_SIZE + 1, ' '), "groter dan 1 MiB"},
        // A path cut at its NUL would name another, shorter path.
        {"{\"key_source\": \"file\", \"key_path\": \"/home/u/keyA\\u0000junk\"}",
         "sleutelpad bevat een NUL-teken"},
        {"[\"https://a.example\", \"agent\", \"\\u0000\"]", "sleutelpad bevat een NUL-teken"},
    };
    for (const auto& c : cases) {
        write(c.text);
        auto problem = load_stored_settings().problem;
        ASSERT_TRUE(problem) << c.reason;
        EXPECT_EQ(problem->reason, c.reason);
    }
    // With unreadable false, the notice names the path and the reason and says defaults were used.
    EXPECT_EQ(settings_problem_notice("/c/config.json", {false, "x"}),
              "Instellingen in /c/config.json zijn ongeldig (x); standaardwaarden gebruikt.");
}

TEST_F(SettingsFile, WhatIsNoRegularFileCannotBeRead)
{
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    // A directory fails with the OS error EISDIR, while the fifo and /dev/zero are refused for
    // their type with the reader's own reason.
    const std::vector<Case> cases = {
        {dir.file("folder"), "Is a directory (os error 21)"},
        {dir.file("fifo"), "geen gewoon bestand"},
        {"/dev/zero", "geen gewoon bestand"},
    };
    for (const auto& c : cases) {
        setenv("TAVRO_CONFIG", c.path.c_str(), 1);
        StoredSettings stored = load_stored_settings();
        EXPECT_TRUE(is_defaults(stored.settings)) << c.path;
        ASSERT_TRUE(stored.problem) << c.path;
        // unreadable is set here, unlike the malformed-content cases, whose files were read.
        EXPECT_TRUE(stored.problem->unreadable) << c.path;
        EXPECT_EQ(stored.problem->reason, c.reason);
    }
}

TEST_F(SettingsFile, AMissingOrValidFileIsNoProblem)
{
    EXPECT_FALSE(load_stored_settings().problem);
    write("{\"agent_key\": \"x\"}");
    EXPECT_FALSE(load_stored_settings().problem);
    // A file missing in a folder that is also missing is treated like a missing file: defaults
    // with no problem.
    setenv("TAVRO_CONFIG", dir.file("no/such/folder/config.json").c_str(), 1);
    EXPECT_FALSE(load_stored_settings().problem);
}

TEST_F(SettingsFile, NotUtf8LoadsAsDefaults)
{
    write("{\"agent_key\": \"x\"}\xC3");
    EXPECT_TRUE(is_defaults(load_settings()));
}

// key_source is kept as text and compared through key_source_name.
struct LoadCase {
    std::string text;
    std::string server_url;
    std::string key_source;
    std::string key_path;
    std::string agent_key;
    std::uint64_t clear_seconds;
};

TEST_F(SettingsFile, ValidFilesLoadNormalised)
{
    const std::string def = "https://vault.hevelmark.com/tavro";
    const std::vector<LoadCase> cases = {
        {"{\"clear_seconds\": 0}", def, "agent", DEFAULT_KEY, "", 30},
        {"{\"clear_seconds\": 601}", def, "agent", DEFAULT_KEY, "", 600},
        {"{\"clear_seconds\": 100000}", def, "agent", DEFAULT_KEY, "", 600},
        {"{\"clear_seconds\": 18446744073709551615}", def, "agent", DEFAULT_KEY, "", 600},
        {"{\"clear_seconds\": 1}", def, "agent", DEFAULT_KEY, "", 1},
        {"{\"server_url\": \"  https://x.example/p//  \"}", "https://x.example/p", "agent", DEFAULT_KEY, "",
         30},
        {"{\"server_url\": \"///\"}", def, "agent", DEFAULT_KEY, "", 30},
        {"{\"server_url\": \"https://x.example/ /\"}", "https://x.example/ ", "agent", DEFAULT_KEY, "", 30},
        {"{\"key_source\": \" file \"}", def, "file", DEFAULT_KEY, "", 30},
        {"{\"key_source\": \"FILE\"}", def, "agent", DEFAULT_KEY, "", 30},
        {"{\"key_source\": \"\"}", def, "agent", DEFAULT_KEY, "", 30},
        {"{\"key_path\": \"\\u3000/k/id \", \"agent_key\": \" laptop\\n\"}", def, "agent", "/k/id", "laptop",
         30},
        {"[\"https://a.example\", \"file\"]", "https://a.example", "file", DEFAULT_KEY, "", 30},
        {"[]", def, "agent", DEFAULT_KEY, "", 30},
        {"[\"https://a.example\", \"file\", \"/k\", \"x\", 5]", "https://a.example", "file", "/k", "x", 5},
        {"{\"other\": [1, {\"deep\": null}], \"other\": 2, \"agent_key\": \"x\"}", def, "agent", DEFAULT_KEY,
         "x", 30},
        {" \t\r\n{\"agent_key\": \"x\"}\n ", def, "agent", DEFAULT_KEY, "x", 30},
    };
    // Array form fills the fields by position: server_url, key_source, key_path, agent_key,
    // clear_seconds, with missing ones left at their defaults; unknown keys are ignored even when
    // repeated, and white space around the document is allowed.
    for (const auto& c : cases) {
        write(c.text);
        Settings s = load_settings();
        EXPECT_EQ(s.server_url, c.server_url) << c.text;
        EXPECT_EQ(key_source_name(s.key_source), c.key_source) << c.text;
        EXPECT_EQ(s.key_path, c.key_path) << c.text;
        EXPECT_EQ(s.agent_key, c.agent_key) << c.text;
        EXPECT_EQ(s.clear_seconds, c.clear_seconds) << c.text;
    }
}

TEST_F(SettingsFile, NestingUpTo128IsReadable)
{
    // The object plus 127 arrays is exactly 128 levels.
    write("{\"agent_key\": \"x\", \"other\": " + std::string(127, '[') + std::string(127, ']') + "}");
    EXPECT_EQ(load_settings().agent_key, "x");
}

TEST(SettingsPath, FollowsTavroConfigThenXdgThenHome)
{
    // TAVRO_CONFIG is used as given, leading space included; otherwise
    // XDG_CONFIG_HOME/tavro/config.json, then HOME/.config/tavro/config.json.
    setenv("TAVRO_CONFIG", " /odd path/c.json", 1);
    EXPECT_EQ(config_path(), " /odd path/c.json");
    unsetenv("TAVRO_CONFIG");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(config_path(), "/xdg/tavro/config.json");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(config_path(), "/home/tester/.config/tavro/config.json");
    setenv("TAVRO_CONFIG", "\xFF/c.json", 1); // not UTF-8: as if unset
    EXPECT_EQ(config_path(), "/home/tester/.config/tavro/config.json");
    unsetenv("TAVRO_CONFIG");
}

// The two folders the settings path is made from; a null xdg leaves it unset.
void set_base_folders(const char* xdg, const char* home)
{
    if (xdg)
        setenv("XDG_CONFIG_HOME", xdg, 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home, 1);
}

// Folders are bytes: one that is not UTF-8 is used as it is, not passed over.
TEST(SettingsPath, FoldersThatAreNotUtf8AreUsedAsGiven)
{
    struct Case {
        const char* xdg; // nullptr: unset
        const char* home;
        std::string config;
    };
    // 0xFF is never valid UTF-8, 0xC3 must be followed by a continuation byte and "(" is none, and
    // a lone 0xE9 starts a three-byte sequence that never comes.
    const std::vector<Case> cases = {
        {"/home/u/cfg\xff", "/home/u", "/home/u/cfg\xff/tavro/config.json"},
        {"/x\xc3(/", "/home/u", "/x\xc3(/tavro/config.json"},
        {nullptr, "/home/\xe9t\xe9", "/home/\xe9t\xe9/.config/tavro/config.json"},
    };
    // TAVRO_CONFIG is unset so the path is built from the two base folders.
    unsetenv("TAVRO_CONFIG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        set_base_folders(c.xdg, c.home);
        EXPECT_EQ(config_path(), c.config);
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsPath, BaseFoldersEndingInASlashAreJoinedWithoutDoubling)
{
    struct Case {
        const char* xdg; // nullptr: unset
        const char* home;
        std::string config;
        std::string key;
    };
    // Any number of trailing slashes on a base folder counts as one, a base of "/" gives
    // "/.config" or "/tavro", and the default key path is joined the same way.
    const std::vector<Case> cases = {
        {nullptr, "/h/", "/h/.config/tavro/config.json", "/h/.ssh/id_ed25519"},
        {nullptr, "/h//", "/h/.config/tavro/config.json", "/h/.ssh/id_ed25519"},
        {nullptr, "/", "/.config/tavro/config.json", "/.ssh/id_ed25519"},
        {"/x/", "/", "/x/tavro/config.json", "/.ssh/id_ed25519"},
        {"/", "/h", "/tavro/config.json", "/h/.ssh/id_ed25519"},
    };
    unsetenv("TAVRO_CONFIG");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + c.home);
        set_base_folders(c.xdg, c.home);
        EXPECT_EQ(config_path(), c.config);
        EXPECT_EQ(default_settings().key_path, c.key);
    }
    unsetenv("XDG_CONFIG_HOME");
}

struct ValidateCase {
    std::string url;
    std::string expected; // "" when valid
};

TEST(ValidateSettings, ServerUrlRules)
{
    const std::string bad_url = "Server-URL is geen geldige URL.";
    const std::string bad_scheme = "Gebruik https:// (http mag alleen voor localhost).";
    const std::vector<ValidateCase> cases = {
        {"https://vault.example/tavro", ""},
        {"HTTPS://VAULT.EXAMPLE", ""},
        {"https://10.0.0.1:8443/x", ""},
        {"http://localhost", ""},
        {"http://LOCALHOST:8080/p", ""},
        {"http://127.0.0.1:1", ""},
        {"http://127.1", ""},
        {"http://[::1]:8080", ""},
        {"http://[0:0::1]", ""},
        {"http://127.0.0.2", bad_scheme},
        {"http://localhost.", bad_scheme},
        {"http://0.0.0.0", bad_scheme},
        {"http://example.com", bad_scheme},
        {"ftp://localhost", bad_scheme},
        {"localhost:8080", bad_scheme},
        {"file:///tmp", bad_scheme},
        {"example.com", bad_url},
        {"https://", bad_url},
        {"https://exa mple.com", bad_url},
        {"http://[::1", bad_url},
        {"https://x:99999", bad_url},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.server_url = c.url;
        auto r = validate_settings(s);
        // A valid result is mapped to the empty string so it compares with the "" in the cases.
        EXPECT_EQ(r ? std::string() : r.error(), c.expected) << c.url;
    }
}

// Whatever the key source: the page's unlock opens the key path in any case.
TEST(ValidateSettings, AKeyPathThatCannotNameAFileIsRefused)
{
    const std::string refused = "Sleutelpad mag geen NUL-teken bevatten.";
    struct Case {
        KeySource source;
        std::string path;
    };
    // The length argument keeps the NUL and everything after it: "/home/u/keyA" is 12 bytes, plus
    // the NUL and "junk" makes 17; a plain literal would stop at the NUL.
    for (const Case& c :
         {Case{KeySource::file, std::string("/home/u/keyA\0junk", 17)},
          Case{KeySource::agent, std::string("/k\0", 3)}, Case{KeySource::file, std::string("\0", 1)}}) {
        Settings s = default_settings();
        s.key_source = c.source;
        s.key_path = c.path;
        auto r = validate_settings(s);
        ASSERT_FALSE(r) << key_source_name(c.source);
        EXPECT_EQ(r.error(), refused);
    }
}

TEST(ValidateSettings, FileSourceNeedsAKeyPath)
{
    Settings s = default_settings();
    s.key_source = KeySource::file;
    s.key_path = "";
    // A file source needs a non-empty path, but the file need not exist; the agent source accepts
    // an empty path.
    EXPECT_EQ(validate_settings(s).error(), "Kies een sleutelbestand.");
    s.key_path = "/does/not/exist";
    EXPECT_TRUE(validate_settings(s));
    s.key_source = KeySource::agent;
    s.key_path = "";
    EXPECT_TRUE(validate_settings(s));
}

// The settings file, the config command and the page all spell the source
// "file" or "agent"; only a key file needs the exact word (white space aside).
TEST(KeySourceText, ReadsAndWritesTheSettingsFileWords)
{
    struct Case {
        std::string text;
        KeySource from_text;
        std::optional<KeySource> named;
    };
    // key_source_from_text trims and falls back to agent for any unknown word, while
    // key_source_named accepts only the exact word, so " file\n" gives file in the first and
    // nothing in the second.
    const std::vector<Case> cases = {
        {"file", KeySource::file, KeySource::file}, {"agent", KeySource::agent, KeySource::agent},
        {" file\n", KeySource::file, std::nullopt}, {"File", KeySource::agent, std::nullopt},
        {"", KeySource::agent, std::nullopt},       {"/home/u/.ssh/id", KeySource::agent, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_source_from_text(c.text), c.from_text) << c.text;
        EXPECT_EQ(key_source_named(c.text), c.named) << c.text;
    }
    // Each source survives the trip to its word and back.
    for (KeySource source : {KeySource::file, KeySource::agent})
        EXPECT_EQ(key_source_named(key_source_name(source)), source);
    EXPECT_EQ(key_source_name(KeySource::file), "file");
    EXPECT_EQ(key_source_name(KeySource::agent), "agent");
}

TEST(SettingsJson, CompactFormAndEscapes)
{
    // Fields in declaration order: server_url, key_source, key_path, agent_key, clear_seconds.
    Settings s{"https://x.example/\"q\"\\", KeySource::agent, "C:\\k\x01\x7F\xC3\xA9/", "a\tb\n", 7};
    EXPECT_EQ(settings_to_json(s),
              "{\"server_url\":\"https://x.example/\\\"q\\\"\\\\\",\"key_source\":\"agent\","
              "\"key_path\":\"C:\\\\k\\u0001\x7F\xC3\xA9/\",\"agent_key\":\"a\\tb\\n\",\"clear_seconds\":7}");
}

TEST(SettingsJson, FieldNamesAreExact)
{
    EXPECT_EQ(settings_field_from_str("clear_seconds"), SettingsField::clear_seconds);
    EXPECT_EQ(settings_field_from_str("server_url"), SettingsField::server_url);
    // Field names match only exactly: no case folding and no hyphenated spelling.
    EXPECT_FALSE(settings_field_from_str("Server_url"));
    EXPECT_FALSE(settings_field_from_str("clear-seconds"));
    EXPECT_EQ(settings_expecting(), "struct Settings");
    // A string where an object belongs gives an error that names struct Settings.
    auto wrong = settings_from_value(Json("text"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("struct Settings"), std::string::npos);
}

// The reader's texts reach the page through save_settings: which fault a value
// with several reports, and how, stays as it is.
TEST(SettingsJson, ReaderTextsNameTheFirstFault)
{
    struct Case {
        std::string json;
        std::string error;
    };
    // "agent_key" sorts before "server_url", so its null is reported, and "clear_seconds" before
    // "key_path"; in arrays the first element in position order that is wrong is reported.
    const std::vector<Case> cases = {
        {R"("x")", "invalid type: string \"x\", expected struct Settings"},
        {"null", "invalid type: null, expected struct Settings"},
        // Members in ascending byte order of their keys, not in field order.
        {R"({"server_url": 1, "agent_key": null})", "invalid type: null, expected a string"},
        {R"({"key_path": 3, "clear_seconds": "30"})", "invalid type: string \"30\", expected u64"},
        {R"({"clear_seconds": -1})", "invalid type: integer `-1`, expected u64"},
        {R"(["https://h.example", 5])", "invalid type: integer `5`, expected a string"},
        {R"([null, "agent"])", "invalid type: null, expected a string"},
        // A sixth element is refused before any element is looked at.
        {R"([null, null, null, null, null, null])", "invalid length 6, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        auto read = settings_from_value(Json::parse(c.json));
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error(), c.error) << c.json;
    }
}

TEST(SettingsJson, ShortArraysAndObjectsKeepTheOtherDefaults)
{
    const Settings defaults = default_settings();
    auto two = settings_from_value(Json::parse(R"(["https://h.example", "file"])"));
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(two->server_url, "https://h.example");
    EXPECT_EQ(two->key_source, KeySource::file);
    EXPECT_EQ(two->key_path, defaults.key_path);
    EXPECT_EQ(two->clear_seconds, defaults.clear_seconds);
    // The unknown member "other" is ignored even with a null value, and every field not given
    // keeps its default.
    auto one = settings_from_value(Json::parse(R"({"clear_seconds": 9, "other": null})"));
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(one->clear_seconds, 9u);
    EXPECT_EQ(one->server_url, defaults.server_url);
}

} // namespace
} // namespace tavro
