// Saving settings: exact file bytes, failures that leave the old file alone,
// and saves that stay whole when processes are killed or race each other.
#include "config/settings.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace tavro {

using config::default_settings;
using config::key_source_from_text;
using config::KeySource;
using config::load_settings;
using config::Settings;
using config::settings_from_text;
using config::store_settings;
using config::temp_path_for;
using config::update_settings;

namespace {

class SettingsSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME is fixed before any default is built, because the default key path in DEFAULT_FILE,
        // /home/tester/.ssh/id_ed25519, is made from it.
        setenv("HOME", "/home/tester", 1);
        use_path(dir.file("config.json"));
    }
    // Only TAVRO_CONFIG is removed; HOME keeps the test value for whatever runs next in the same
    // process.
    void TearDown() override { unsetenv("TAVRO_CONFIG"); }
    // Keeps path and TAVRO_CONFIG in step: the code under test writes where the environment
    // points, and the test reads back from path, so setting one without the other would compare
    // the wrong file.
    void use_path(const std::string& p)
    {
        path = p;
        setenv("TAVRO_CONFIG", path.c_str(), 1);
    }

    test::TempDir dir;
    std::string path;
};

// The exact bytes expected for default settings: two-space indent, one field per line in this
// order, and nothing after the closing brace, so seven lines with no final line feed.
const std::string DEFAULT_FILE = "{\n"
                                 "  \"server_url\": \"https://vault.hevelmark.com/tavro\",\n"
                                 "  \"key_source\": \"agent\",\n"
                                 "  \"key_path\": \"/home/tester/.ssh/id_ed25519\",\n"
                                 "  \"agent_key\": \"\",\n"
                                 "  \"clear_seconds\": 30\n"
                                 "}";

TEST_F(SettingsSave, DefaultsGiveSevenLinesWithoutAFinalLineFeed)
{
    // ASSERT rather than EXPECT, so a failed save stops the test before it reads a file that may
    // not exist.
    ASSERT_TRUE(store_settings(default_settings()));
    EXPECT_EQ(test::read_text_file(path), DEFAULT_FILE);
}

TEST_F(SettingsSave, StoresTheNormalisedFormAndReadsItBack)
{
    // Each text field carries extra white space and clear_seconds is 0, so the expected file shows
    // trimming, dropping of trailing slashes and 0 turning into 30 all happening before the write.
    Settings s{"  https://x.example/p// ", key_source_from_text(" file "), " /k/id ", " laptop ", 0};
    ASSERT_TRUE(store_settings(s));
    EXPECT_EQ(test::read_text_file(path), "{\n"
                                          "  \"server_url\": \"https://x.example/p\",\n"
                                          "  \"key_source\": \"file\",\n"
                                          "  \"key_path\": \"/k/id\",\n"
                                          "  \"agent_key\": \"laptop\",\n"
                                          "  \"clear_seconds\": 30\n"
                                          "}");
    // Loading the written file must give the same normalised values, so the writer and the reader
    // agree on the format.
    Settings back = load_settings();
    EXPECT_EQ(back.server_url, "https://x.example/p");
    EXPECT_EQ(back.key_source, KeySource::file);
    EXPECT_EQ(back.key_path, "/k/id");
    EXPECT_EQ(back.agent_key, "laptop");
    EXPECT_EQ(back.clear_seconds, 30u);
}

TEST_F(SettingsSave, InvalidSettingsWriteNothingAndMakeNoFolder)
{
    // Two folders that do not exist yet; a folder left behind here would mean folders were made
    // before the settings were checked.
    use_path(dir.file("new/folder/config.json"));
    Settings s = default_settings();
    s.server_url = "http://example.com";
    EXPECT_EQ(store_settings(s).error(), "Gebruik https:// (http mag alleen voor localhost).");
    // The error alone is not enough: the parent folder must not exist either, so validation runs
    // before anything touches the disk.
    EXPECT_FALSE(test::file_exists(dir.file("new")));
}

// As the page sends them: JSON, in which "\u0000" is an ordinary escape.
TEST_F(SettingsSave, AKeyPathWithANulIsRefusedAndNothingIsWritten)
{
    // The raw literal hands the six characters of the escape to the JSON reader, which turns them
    // into a real NUL byte in the middle of key_path.
    auto given = settings_from_text(R"({"key_source": "file", "key_path": "/home/u/keyA\u0000junk"})");
    // Reading the text succeeds, so the refusal checked below comes from store_settings itself.
    ASSERT_TRUE(given) << given.error();
    auto stored = store_settings(*given);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Sleutelpad mag geen NUL-teken bevatten.");
    EXPECT_FALSE(test::file_exists(path));
}

// A folder name that is not UTF-8 is used as it is; a message shows it with
// U+FFFD for the bytes that are no text.
TEST_F(SettingsSave, AConfigFolderThatIsNotUtf8IsUsedAndShownAsText)
{
    // With TAVRO_CONFIG gone the path comes from XDG_CONFIG_HOME, as folder/tavro/config.json.
    unsetenv("TAVRO_CONFIG");
    // The byte 0xFF never occurs in valid UTF-8, so this folder name is not text.
    const std::string folder = dir.file("cfg\xff");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    Settings s = default_settings();
    s.agent_key = "laptop";
    ASSERT_TRUE(store_settings(s));
    EXPECT_TRUE(test::file_exists(folder + "/tavro/config.json"));
    EXPECT_EQ(load_settings().agent_key, "laptop");

    test::write_text_file(dir.file("plain"), "");
    // Because plain is a regular file, plain/<byte>/tavro cannot be created and the OS reports
    // ENOTDIR, error 20.
    setenv("XDG_CONFIG_HOME", dir.file("plain/\xff").c_str(), 1);
    auto refused = store_settings(s);
    ASSERT_FALSE(refused);
    // The message shows the raw byte as EF BF BD, the UTF-8 bytes of U+FFFD, while the folder it
    // tried to make used the raw byte.
    EXPECT_EQ(refused.error(),
              "Kan " + dir.file("plain/\xEF\xBF\xBD/tavro") + " niet maken: Not a directory (os error 20)");
    // Removed so later tests fall back to HOME when TAVRO_CONFIG is unset.
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsSave, MissingFoldersAreCreated)
{
    use_path(dir.file("a/b/c/config.json"));
    ASSERT_TRUE(store_settings(default_settings()));
    EXPECT_EQ(test::read_text_file(path), DEFAULT_FILE);
}

TEST_F(SettingsSave, UnmakeableFolderIsReported)
{
    // A regular file where a folder is needed, so plain/sub cannot be made and mkdir gives error
    // 20.
    test::write_text_file(dir.file("plain"), "x");
    use_path(dir.file("plain/sub/config.json"));
    EXPECT_EQ(store_settings(default_settings()).error(),
              "Kan " + dir.file("plain/sub") + " niet maken: Not a directory (os error 20)");
}

TEST_F(SettingsSave, FailedSaveKeepsTheOldFile)
{
    test::write_text_file(path, "{\"agent_key\": \"oud\"}");
    // A directory at config.json.tmp makes opening the temporary path as a file fail with EISDIR,
    // error 21, before config.json is touched.
    ASSERT_EQ(::mkdir(dir.file("config.json.tmp").c_str(), 0700), 0); // the temporary file cannot be made
    EXPECT_EQ(store_settings(default_settings()).error(),
              "Kan instellingen niet opslaan: Is a directory (os error 21)");
    EXPECT_EQ(test::read_text_file(path), "{\"agent_key\": \"oud\"}");
    EXPECT_TRUE(test::file_exists(dir.file("config.json.tmp"))); // not ours to remove
}

TEST_F(SettingsSave, AFileThatCannotBeUsedIsNotOverwritten)
{
    struct Case {
        std::string text;
        std::string reason;
    };
    // An empty reason accepts any reason text after the opening bracket; the other two cases pin
    // the reason as well.
    const std::vector<Case> cases = {
        {"{\"server_url\": \"https://mine.example\",}", ""},
        {"\xEF\xBB\xBF{\"server_url\": \"https://mine.example\"}", "byte-order mark is not allowed"},
        {"{\"server_url\": \"https://mine.example\", \"clear_seconds\": 30.0}",
         "invalid type: floating point `30.0`, expected u64"},
    };
    for (const auto& c : cases) {
        test::write_text_file(path, c.text);
        // A file that exists but cannot be parsed is not replaced by a save, so the user's text
        // survives.
        auto stored = store_settings(default_settings());
        ASSERT_FALSE(stored) << c.text;
        // Only the part up to and including the given reason is compared; the end of the message
        // is checked separately below.
        const std::string start = "Instellingen in " + path + " zijn ongeldig (" + c.reason;
        EXPECT_EQ(stored.error().substr(0, start.size()), start);
        EXPECT_TRUE(stored.error().ends_with("); herstel of verwijder het bestand.")) << stored.error();
        EXPECT_EQ(test::read_text_file(path), c.text);
        // Changing one field is refused the same way.
        EXPECT_EQ(update_settings([](Settings& s) { s.agent_key = "x"; }).error(), stored.error());
        EXPECT_EQ(test::read_text_file(path), c.text);
    }
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // With a directory at the settings path the file cannot be read at all, so the message carries
    // the OS error where the other cases carry a parse reason.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(store_settings(default_settings()).error(),
              "Instellingen in " + path +
                  " zijn onleesbaar (Is a directory (os error 21)); herstel of verwijder het bestand.");
}

TEST_F(SettingsSave, UpdateChangesOneFieldOfTheStoredSettings)
{
    test::write_text_file(path, "{\"server_url\": \"https://mine.example\", \"clear_seconds\": 7}");
    ASSERT_TRUE(update_settings([](Settings& s) { s.agent_key = " laptop "; }));
    Settings back = load_settings();
    EXPECT_EQ(back.server_url, "https://mine.example");
    EXPECT_EQ(back.agent_key, "laptop");
    EXPECT_EQ(back.clear_seconds, 7u);
    EXPECT_EQ(update_settings([](Settings& s) { s.server_url = "http://example.com"; }).error(),
              "Gebruik https:// (http mag alleen voor localhost).");
    EXPECT_EQ(load_settings().server_url, "https://mine.example");
}

TEST_F(SettingsSave, ALinkedSettingsFileIsWrittenThroughItsLink)
{
    ASSERT_EQ(::mkdir(dir.file("dotfiles").c_str(), 0700), 0);
    // Relative link targets are resolved from the link's own folder, here the temporary folder.
    ASSERT_EQ(::symlink("dotfiles/first", path.c_str()), 0);
    // The chain runs config.json, then dotfiles/first, then dotfiles/tavro.json, so the save must
    // follow both hops to reach the real file.
    ASSERT_EQ(::symlink("tavro.json", dir.file("dotfiles/first").c_str()), 0); // a chain of two links
    test::write_text_file(dir.file("dotfiles/tavro.json"), "{\"agent_key\": \"oud\"}");

    ASSERT_TRUE(update_settings([](Settings& s) { s.agent_key = "nieuw"; }));

    struct stat st {};
    // lstat looks at config.json itself: it must still be a link, so the save replaced the final
    // target and not the link.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(settings_from_text(test::read_text_file(dir.file("dotfiles/tavro.json")))->agent_key, "nieuw");
    // No temporary file is left behind, either next to the target or next to the link.
    EXPECT_FALSE(test::file_exists(dir.file("dotfiles/tavro.json.tmp")));
    EXPECT_FALSE(test::file_exists(dir.file("config.json.tmp")));

    // A link whose target does not exist yet: the target is made.
    use_path(dir.file("dangling.json"));
    // The link points to a file that does not exist yet, in a folder that does.
    ASSERT_EQ(::symlink("dotfiles/made.json", path.c_str()), 0);
    ASSERT_TRUE(store_settings(default_settings()));
    EXPECT_EQ(test::read_text_file(dir.file("dotfiles/made.json")), DEFAULT_FILE);
}

TEST(TempPath, ReplacesTheExtensionWithJsonTmp)
{
    // Only the last extension is replaced; a leading dot as in .tavro and a dot in a folder name
    // as in c.d do not count, so a.b.c keeps a.b.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/c/config.json", "/c/config.json.tmp"}, {"/c/settings.conf", "/c/settings.json.tmp"},
        {"/c/settings", "/c/settings.json.tmp"},  {"/c/.tavro", "/c/.tavro.json.tmp"},
        {"/c.d/name", "/c.d/name.json.tmp"},      {"a.b.c", "a.b.json.tmp"},
        {"config.json", "config.json.tmp"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(temp_path_for(in), out) << in;
}

// Whatever moment a save is killed at, and however two savers interleave, a
// reader finds either a complete old file or a complete new one.
class SettingsSaveProcesses : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, which is declared first; members are initialised in declaration order, so
    // this order must stay.
    std::string path = dir.file("config.json");
    // The environment that test::run_tavro and test::run are given for child processes in this
    // fixture.
    test::EnvChanges env{{"TAVRO_CONFIG", path}, {"HOME", "/home/tester"}};

    pid_t start_set(const std::string& agent_key) { return start_config_set("agent-key", agent_key); }

    pid_t start_config_set(const std::string& key, const std::string& value)
    {
        // The child sets both variables itself and then replaces its image with the program, so it
        // saves to this fixture's path.
        pid_t pid = fork();
        if (pid == 0) {
            setenv("TAVRO_CONFIG", path.c_str(), 1);
            setenv("HOME", "/home/tester", 1);
            // The child's standard output and standard error go to /dev/null, so its messages do
            // not mix with the test output.
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string bin = test::tavro_binary();
            execl(bin.c_str(), bin.c_str(), "config", "set", key.c_str(), value.c_str(), nullptr);
            // Reached only if execl fails; _exit leaves without running the exit handlers copied
            // from the test process, and 127 is the usual shell code for a command that could not
            // be run.
            _exit(127);
        }
        // The parent returns at once; the caller must waitpid on the pid to collect the child.
        return pid;
    }

    // The file must parse completely and hold one of the allowed keys; a partly written file would
    // fail to parse.
    void expect_whole(const std::set<std::string>& allowed_keys)
    {
        std::string text = test::read_text_file(path);
        auto s = settings_from_text(text);
        ASSERT_TRUE(s) << text;
        EXPECT_TRUE(allowed_keys.count(s->agent_key)) << s->agent_key;
    }
};

TEST_F(SettingsSaveProcesses, KilledSavesNeverLeaveAHalfFile)
{
    // A complete first file, so there is always an old version a killed save could leave in place.
    ASSERT_EQ(test::run_tavro({"config", "set", "agent-key", "start"}, env).exit_code, 0);
    // A fixed seed makes the sequence of kill delays the same on every run.
    std::mt19937 rng(7);
    std::set<std::string> allowed = {"start"};
    for (int i = 0; i < 40; ++i) {
        std::string key = "key-" + std::to_string(i) + std::string(200, 'x');
        // A killed save may already have finished, so every key started so far, and "start",
        // counts as a whole file.
        allowed.insert(key);
        pid_t pid = start_set(key);
        // A delay from 0 to 2999 microseconds spreads the kill over different moments of the save.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        expect_whole(allowed);
    }
}

TEST_F(SettingsSaveProcesses, ConcurrentChangesOfDifferentSettingsAllLand)
{
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"server", "https://mine.example"},
        {"key-source", "file"},
        {"key-path", "/k/id"},
        {"agent-key", "laptop"},
        {"clear-seconds", "45"},
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ::unlink(path.c_str());
        std::vector<pid_t> pids;
        for (const auto& [key, value] : changes)
            pids.push_back(start_config_set(key, value));
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            // Each of the five commands must exit with 0.
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // All five changes must be present together; if two savers both read the old file and each
        // wrote back only its own change, one field would be missing here.
        auto s = settings_from_text(test::read_text_file(path));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->server_url, "https://mine.example");
        EXPECT_EQ(s->key_source, KeySource::file);
        EXPECT_EQ(s->key_path, "/k/id");
        EXPECT_EQ(s->agent_key, "laptop");
        EXPECT_EQ(s->clear_seconds, 45u);
    }
}

TEST_F(SettingsSaveProcesses, AFullDiskLeavesNoTemporaryFileBehind)
{
    test::write_text_file(path, "{\"agent_key\": \"oud\"}");
    test::RunOptions o;
    // A file size limit of 0 makes every write fail as on a full disk.
    o.argv = {"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" config set agent-key nieuw",
              test::tavro_binary()};
    o.env = env;
    test::RunResult r = test::run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavro: Kan instellingen niet opslaan: File too large (os error 27)\n");
    EXPECT_EQ(test::read_text_file(path), "{\"agent_key\": \"oud\"}");
    // The failed save removes its own temporary file and leaves the old content in place.
    EXPECT_FALSE(test::file_exists(dir.file("config.json.tmp")));
}

TEST_F(SettingsSaveProcesses, TwoWritersAtOnceLeaveOneWholeFile)
{
    for (int i = 0; i < 25; ++i) {
        std::string a = "writer-a-" + std::to_string(i), b = "writer-b-" + std::to_string(i);
        pid_t pa = start_set(a), pb = start_set(b);
        int sa = 0, sb = 0;
        waitpid(pa, &sa, 0);
        waitpid(pb, &sb, 0);
        EXPECT_EQ(WEXITSTATUS(sa), 0);
        EXPECT_EQ(WEXITSTATUS(sb), 0);
        // Both writers succeed, and the final file is whole and holds one of their two keys.
        expect_whole({a, b});
    }
    std::set<std::string> names;
    // After all rounds config.json must be the only entry in the folder, so neither writer left
    // any other file behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"config.json"}));
}

} // namespace
} // namespace tavro
