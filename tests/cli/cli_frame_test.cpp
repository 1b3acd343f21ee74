// The command-line frame and the config command. Most cases run the real
// executable with its own settings file; the argument lists that the program
// entry would hand to the tray application go to run_cli directly.
#include "cli/run_cli.hpp"
#include "common/facts.hpp"

#include "support/agent_fixture.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tavro {
namespace {

using test::run_tavro;

// Each test gets its own temp settings file, HOME fixed to /home/tester and SSH_AUTH_SOCK removed.
class Cli : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string config = dir.file("config.json");
    // The fixed HOME gives the default key path /home/tester/.ssh/id_ed25519 that the config tests
    // expect.
    test::EnvChanges env{{"TAVRO_CONFIG", config}, {"HOME", "/home/tester"}, {"SSH_AUTH_SOCK", std::nullopt}};

    test::RunResult tavro(std::vector<std::string> args) { return run_tavro(std::move(args), env); }

    // run_cli in this process, its two streams captured through files.
    test::RunResult in_process(const std::vector<std::string>& args)
    {
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // O_TRUNC empties each capture file, so one call's output never mixes with an earlier
        // call's.
        int out = ::open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        int err = ::open(dir.file("err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        test::RunResult r;
        r.exit_code = cli::run_cli(args, cli::Io{out, err});
        ::close(out);
        ::close(err);
        r.out = test::read_text_file(dir.file("out"));
        r.err = test::read_text_file(dir.file("err"));
        return r;
    }
};

// No arguments, help, -h, --help, extra words after them and a lone --json all print the same
// usage text. It has the same title line, the option line for --field, and ends with the help and
// version options, but has no "tavro VERSION" line.
TEST_F(Cli, HelpIsTheUsageTextWithoutTheVersionLine)
{
    for (auto args : {std::vector<std::string>{},
                      {"help"},
                      {"-h"},
                      {"--help"},
                      {"--help", "search"},
                      {"--json", "help", "x"},
                      {"--json"}}) {
        auto r = in_process(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        // The exact byte count catches any change to the usage text.
        EXPECT_EQ(r.out.size(), 1502u);
        EXPECT_EQ(r.out.rfind("Tavro \xE2\x80\x94 wachtwoorden ophalen met je SSH-sleutel\n\nGebruik:\n", 0),
                  0u);
        EXPECT_EQ(r.out.find("tavro " + std::string(VERSION)), std::string::npos);
        EXPECT_TRUE(r.out.ends_with("\n  -h, --help, -V, --version\n"));
        EXPECT_NE(r.out.find("\n  --field password|username|url bij get: welk veld (standaard password)\n"),
                  std::string::npos);
    }
}

// -V and --version print "tavro " plus VERSION; --version wins over --help whatever their order.
TEST_F(Cli, VersionLine)
{
    for (auto args : {std::vector<std::string>{"-V"}, {"--version"}, {"--version", "--help"}}) {
        auto r = tavro(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "tavro " + std::string(VERSION) + "\n");
        EXPECT_EQ(r.err, "");
    }
}

struct ErrorCase {
    std::vector<std::string> args;
    std::string message;
};

// A value option with no value fails with its own message. --length takes only ASCII digits with
// at most one leading '+', with no space, no '-' and no suffix. 18446744073709551616 is 2^64 and
// too big, while 2^64-1 parses below. Command words are case-sensitive, and "--server=x", "-cV",
// "" and "gui" count as unknown commands.
TEST_F(Cli, OptionAndWordErrors)
{
    const std::vector<ErrorCase> cases = {
        {{"get", "mail", "--field"}, "--field mist een waarde"},
        {{"--server"}, "--server mist een URL"},
        {{"key", "--key"}, "--key mist een pad"},
        {{"add", "x", "--username"}, "--username mist een waarde"},
        {{"add", "x", "--url"}, "--url mist een waarde"},
        {{"help", "--length"}, "--length mist een getal"},
        {{"help", "--length", "-5"}, "--length mist een getal"},
        {{"help", "--length", "12x"}, "--length mist een getal"},
        {{"help", "--length", ""}, "--length mist een getal"},
        {{"help", "--length", "++1"}, "--length mist een getal"},
        {{"help", "--length", " 1"}, "--length mist een getal"},
        {{"help", "--length", "123456789012345678901"}, "--length mist een getal"},
        {{"help", "--length", "18446744073709551616"}, "--length mist een getal"},
        {{"-x", "search"}, "Onbekend commando -x. Zie `tavro --help`."},
        {{"Search"}, "Onbekend commando Search. Zie `tavro --help`."},
        {{"--server=x", "help"}, "Onbekend commando --server=x. Zie `tavro --help`."},
        {{"-cV"}, "Onbekend commando -cV. Zie `tavro --help`."},
        {{""}, "Onbekend commando . Zie `tavro --help`."},
        {{"gui"}, "Onbekend commando gui. Zie `tavro --help`."},
    };
    for (const auto& c : cases) {
        auto r = in_process(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavro: " + c.message + "\n");
    }
}

// The executable prints the same errors as run_cli, on its error stream and with exit code 1.
TEST_F(Cli, TheExecutableReportsErrorsOnItsErrorStream)
{
    auto r = tavro({"get", "mail", "--field"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavro: --field mist een waarde\n");
    r = tavro({"-x", "search"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavro: Onbekend commando -x. Zie `tavro --help`.\n");
}

// Zero, a leading '+', 2^64-1 and leading zeros all parse, so help still exits 0.
TEST_F(Cli, LengthValuesThatParse)
{
    for (auto value : {"0", "+12", "18446744073709551615", "007"}) {
        auto r = tavro({"--length", value, "help"});
        EXPECT_EQ(r.exit_code, 0) << value;
    }
}

// A value option consumes the next argument even when it starts with dashes.
TEST_F(Cli, AValueOptionTakesTheNextArgumentWhateverItIs)
{
    // --json is the server's value here, so the command word is still help.
    auto r = tavro({"--server", "--json", "help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), 1502u);
}

// config --------------------------------------------------------------------

std::string table(const std::string& file, const std::string& server, const std::string& source,
                  const std::string& path, const std::string& agent, const std::string& seconds)
{
    // Expected config output: six rows whose labels are padded to 15 characters, each row ending
    // in '\n'.
    return "bestand        " + file + "\nserver         " + server + "\nkey-source     " + source +
           "\nkey-path       " + path + "\nagent-key      " + agent + "\nclear-seconds  " + seconds + "\n";
}

// With no settings file, config, config show with extra words, and config after --server and --key
// all show the defaults; those options do not change what is shown.
TEST_F(Cli, ConfigShowsTheStoredSettings)
{
    const std::string defaults = table(config, "https://vault.hevelmark.com/tavro", "agent",
                                       "/home/tester/.ssh/id_ed25519", "(eerste ed25519)", "30");
    for (auto args : {std::vector<std::string>{"config"},
                      {"config", "show"},
                      {"config", "show", "x", "y"},
                      {"--server", "https://other.example", "--key", "/k", "config"}}) {
        auto r = tavro(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, defaults);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(test::file_exists(config)); // showing never writes
}

struct SetCase {
    std::vector<std::string> words; // after "config set"
    std::string error;              // "" on success
    std::string expect_line;        // a line the table must then hold
};

// The cases share one settings file and run in order, so key-source file succeeds because key-path
// was set just before it. A missing value resets agent-key or server to its default. A trailing
// slash is dropped from the server. For clear-seconds, 0 gives 30, 1000 is capped at 600 and +45
// is accepted. An unknown key-source gives agent.
TEST_F(Cli, ConfigSetChangesOneSetting)
{
    const std::vector<SetCase> cases = {
        {{"agent-key", "work", "laptop"}, "", "agent-key      work laptop\n"},
        {{"agent-key"}, "", "agent-key      (eerste ed25519)\n"},
        {{"server"}, "", "server         https://vault.hevelmark.com/tavro\n"},
        {{"server", "http://localhost:8080/"}, "", "server         http://localhost:8080\n"},
        {{"clear-seconds", "0"}, "", "clear-seconds  30\n"},
        {{"clear-seconds", "1000"}, "", "clear-seconds  600\n"},
        {{"clear-seconds", "+45"}, "", "clear-seconds  45\n"},
        {{"clear-seconds", "-1"}, "clear-seconds moet een getal zijn", ""},
        {{"clear-seconds", "10s"}, "clear-seconds moet een getal zijn", ""},
        {{"clear-seconds"}, "clear-seconds moet een getal zijn", ""},
        {{"key-source", "x"}, "", "key-source     agent\n"},
        {{"key-path", "/keys/id"}, "", "key-path       /keys/id\n"},
        {{"key-source", "file"}, "", "key-source     file\n"},
        {{"Server", "x"}, "Onbekende instelling Server.", ""},
        {{"server", "http://example.com"}, "Gebruik https:// (http mag alleen voor localhost).", ""},
        {{"server", "example.com"}, "Server-URL is geen geldige URL.", ""},
        {{}, "config set SLEUTEL WAARDE", ""},
    };
    for (const auto& c : cases) {
        // Success prints "Opgeslagen." on stderr and nothing on stdout. Failure leaves the file
        // byte for byte as it was, or still absent.
        std::string before = test::file_exists(config) ? test::read_text_file(config) : "";
        std::vector<std::string> args = {"config", "set"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        auto r = tavro(args);
        std::string label = c.words.empty() ? "(none)" : c.words[0];
        if (c.error.empty()) {
            EXPECT_EQ(r.exit_code, 0) << label << r.err;
            EXPECT_EQ(r.err, "Opgeslagen.\n");
            EXPECT_NE(tavro({"config"}).out.find(c.expect_line), std::string::npos) << label;
        } else {
            EXPECT_EQ(r.exit_code, 1) << label;
            EXPECT_EQ(r.err, "tavro: " + c.error + "\n");
            EXPECT_EQ(test::file_exists(config) ? test::read_text_file(config) : "", before) << label;
        }
        EXPECT_EQ(r.out, "");
    }
}

// The --server override does not reach the saved file. Missing fields are filled with defaults,
// the stored clear_seconds 12 stays, and the file is written with two-space indent, in a fixed key
// order and without a final newline.
TEST_F(Cli, ConfigSetIgnoresTheCallOverridesAndCompletesAPartialFile)
{
    test::write_text_file(config, "{\"clear_seconds\": 12}");
    auto r = tavro({"--server", "https://other.example", "config", "set", "server", "https://mine.example"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::read_text_file(config), "{\n"
                                            "  \"server_url\": \"https://mine.example\",\n"
                                            "  \"key_source\": \"agent\",\n"
                                            "  \"key_path\": \"/home/tester/.ssh/id_ed25519\",\n"
                                            "  \"agent_key\": \"\",\n"
                                            "  \"clear_seconds\": 12\n"
                                            "}");
}

// Setting key-source to file with an empty key-path is refused.
TEST_F(Cli, KeySourceFileWithoutAPathIsRefused)
{
    // HOME is removed from this run's environment.
    test::EnvChanges no_home = {{"TAVRO_CONFIG", config}, {"HOME", std::nullopt}};
    // Without a home folder the default key path may still come from the
    // password database, so clear the path explicitly.
    ASSERT_EQ(run_tavro({"config", "set", "key-path", ""}, no_home).exit_code, 0);
    auto r = run_tavro({"config", "set", "key-source", "file"}, no_home);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavro: Kies een sleutelbestand.\n");
}

// The trailing comma makes the file invalid JSON. Every command then prints the notice once, at
// the very start of stderr, and uses the defaults. config set refuses to save and leaves the file
// as it was.
TEST_F(Cli, AnUnusableSettingsFileIsReportedOnceAndNeverOverwritten)
{
    const std::string mine = "{\"server_url\": \"https://mine.example\", \"key_source\": \"file\",}";
    test::write_text_file(config, mine);
    const std::string notice_start = "Instellingen in " + config + " zijn ongeldig (";
    const std::string notice_end = "); standaardwaarden gebruikt.\n";
    for (auto args :
         {std::vector<std::string>{"config"}, {"--version"}, {"get", "x", "--server", "geen url"}}) {
        SCOPED_TRACE(args[0]);
        auto r = tavro(args);
        // One line, whatever the command does after it.
        EXPECT_EQ(r.err.rfind(notice_start, 0), 0u) << r.err;
        auto end = r.err.find(notice_end);
        ASSERT_NE(end, std::string::npos) << r.err;
        // The search starts at offset 1 so that the notice at offset 0 is skipped and only a
        // second notice is found.
        EXPECT_EQ(r.err.find(notice_start, 1), std::string::npos) << r.err;
    }
    EXPECT_NE(tavro({"config"}).out.find("server         https://vault.hevelmark.com/tavro\n"),
              std::string::npos);

    auto r = tavro({"config", "set", "agent-key", "laptop"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string refusal = "tavro: " + notice_start;
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("); herstel of verwijder het bestand.\n")) << r.err;
    EXPECT_EQ(test::read_text_file(config), mine);
}

// The settings folder is used as the bytes given; where it is shown, bytes
// that are no UTF-8 show as U+FFFD, into a pipe as at a terminal.
TEST_F(Cli, AConfigFolderThatIsNotUtf8IsUsedAndShownAsText)
{
    // raw holds the byte 0xFF, which is not UTF-8; shown has U+FFFD in its place.
    const std::string raw = dir.file("cfg\xff");
    const std::string shown = dir.file("cfg\xEF\xBF\xBD");
    // With TAVRO_CONFIG unset, the settings file is placed under
    // XDG_CONFIG_HOME/tavro/config.json, and the folder keeps its raw bytes on disk.
    const test::EnvChanges xdg = {{"TAVRO_CONFIG", std::nullopt},
                                  {"XDG_CONFIG_HOME", raw},
                                  {"HOME", "/home/tester"},
                                  {"SSH_AUTH_SOCK", std::nullopt}};
    auto set = run_tavro({"config", "set", "agent-key", "laptop"}, xdg);
    ASSERT_EQ(set.exit_code, 0) << set.err;
    EXPECT_TRUE(test::file_exists(raw + "/tavro/config.json"));

    auto show = run_tavro({"config"}, xdg);
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.out, table(shown + "/tavro/config.json", "https://vault.hevelmark.com/tavro", "agent",
                              "/home/tester/.ssh/id_ed25519", "laptop", "30"));

    test::write_text_file(raw + "/tavro/config.json", "{,}");
    auto notice = run_tavro({"--version"}, xdg);
    EXPECT_EQ(notice.err.rfind("Instellingen in " + shown + "/tavro/config.json zijn ongeldig (", 0), 0u)
        << notice.err;
}

// LD_DEBUG=files makes the glibc loader write each loaded file to stderr as "file=NAME". --version
// and config load none of the listed libraries. search against port 1 loads libcurl but neither
// ICU nor X11. key loads only libcrypto. Setting a server with a non-ASCII host loads idn2 and
// ICU.
TEST_F(Cli, AStartThatMakesNoRequestLoadsNoLibraryItDoesNotUse)
{
    // The dynamic loader names every file it loads, dlopen's included.
    test::TempDir keys;
    const std::string key = test::make_ssh_key(keys, "id_ed25519", "ed25519", "t");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> loaded;
        std::vector<std::string> not_loaded;
    };
    const std::vector<std::string> all = {"libcrypto.so", "libicuuc.so", "libidn2.so", "libcurl.so",
                                          "libX11.so"};
    const std::vector<Case> cases = {
        {{"--version"}, {}, all},
        {{"config"}, {}, all},
        // (libcurl brings libidn2 along itself.)
        {{"search", "--server", "http://127.0.0.1:1", "--key", key},
         {"libcurl.so"},
         {"libicuuc.so", "libX11.so"}},
        {{"key", "--key", key}, {"libcrypto.so"}, {"libicuuc.so", "libidn2.so", "libcurl.so", "libX11.so"}},
        {{"config", "set", "server",
          "https://b\xC3\xBC"
          "cher.example"},
         {"libidn2.so", "libicuuc.so"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        test::EnvChanges debug = env;
        debug.push_back({"LD_DEBUG", "files"});
        debug.push_back({"SSH_AUTH_SOCK", "/nonexistent"});
        auto r = run_tavro(c.args, debug);
        for (const auto& name : c.loaded)
            EXPECT_NE(r.err.find("file=" + name), std::string::npos) << name;
        for (const auto& name : c.not_loaded)
            EXPECT_EQ(r.err.find("file=" + name), std::string::npos) << name;
    }
}

// config's own words are case-sensitive too, and an unknown one gets its own message, not the
// unknown-command text.
TEST_F(Cli, UnknownConfigWord)
{
    auto r = tavro({"config", "Show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavro: Onbekend: config Show\n");
}

} // namespace
} // namespace tavro
