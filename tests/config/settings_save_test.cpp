// Saving settings: exact file bytes, failures that leave the old file alone,
// and saves that stay whole when processes are killed or race each other.
#include "config/settings.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace tavro {
namespace {

class SettingsSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", "/home/tester", 1);
        use_path(dir.file("config.json"));
    }
    void TearDown() override { unsetenv("TAVRO_CONFIG"); }
    void use_path(const std::string& p)
    {
        path = p;
        setenv("TAVRO_CONFIG", path.c_str(), 1);
    }

    test::TempDir dir;
    std::string path;
};

const std::string DEFAULT_FILE = "{\n"
                                 "  \"server_url\": \"https://vault.hevelmark.com/tavro\",\n"
                                 "  \"key_source\": \"agent\",\n"
                                 "  \"key_path\": \"/home/tester/.ssh/id_ed25519\",\n"
                                 "  \"agent_key\": \"\",\n"
                                 "  \"clear_seconds\": 30\n"
                                 "}";

TEST_F(SettingsSave, DefaultsGiveSevenLinesWithoutAFinalLineFeed)
{
    ASSERT_TRUE(store_settings(default_settings()));
    EXPECT_EQ(test::read_text_file(path), DEFAULT_FILE);
}

TEST_F(SettingsSave, StoresTheNormalisedFormAndReadsItBack)
{
    Settings s{"  https://x.example/p// ", " file ", " /k/id ", " laptop ", 0};
    ASSERT_TRUE(store_settings(s));
    EXPECT_EQ(test::read_text_file(path), "{\n"
                                          "  \"server_url\": \"https://x.example/p\",\n"
                                          "  \"key_source\": \"file\",\n"
                                          "  \"key_path\": \"/k/id\",\n"
                                          "  \"agent_key\": \"laptop\",\n"
                                          "  \"clear_seconds\": 30\n"
                                          "}");
    Settings back = load_settings();
    EXPECT_EQ(back.server_url, "https://x.example/p");
    EXPECT_EQ(back.key_source, "file");
    EXPECT_EQ(back.key_path, "/k/id");
    EXPECT_EQ(back.agent_key, "laptop");
    EXPECT_EQ(back.clear_seconds, 30u);
}

TEST_F(SettingsSave, InvalidSettingsWriteNothingAndMakeNoFolder)
{
    use_path(dir.file("new/folder/config.json"));
    Settings s = default_settings();
    s.server_url = "http://example.com";
    EXPECT_EQ(store_settings(s).error(), "Gebruik https:// (http mag alleen voor localhost).");
    EXPECT_FALSE(test::file_exists(dir.file("new")));
}

TEST_F(SettingsSave, MissingFoldersAreCreated)
{
    use_path(dir.file("a/b/c/config.json"));
    ASSERT_TRUE(store_settings(default_settings()));
    EXPECT_EQ(test::read_text_file(path), DEFAULT_FILE);
}

TEST_F(SettingsSave, UnmakeableFolderIsReported)
{
    test::write_text_file(dir.file("plain"), "x");
    use_path(dir.file("plain/sub/config.json"));
    EXPECT_EQ(store_settings(default_settings()).error(),
              "Kan " + dir.file("plain/sub") + " niet maken: Not a directory (os error 20)");
}

TEST_F(SettingsSave, FailedSaveKeepsTheOldFile)
{
    test::write_text_file(path, "old");
    ASSERT_EQ(::mkdir(dir.file("config.json.tmp").c_str(), 0700), 0); // the temporary file cannot be made
    EXPECT_EQ(store_settings(default_settings()).error(),
              "Kan instellingen niet opslaan: Is a directory (os error 21)");
    EXPECT_EQ(test::read_text_file(path), "old");
}

TEST(TempPath, ReplacesTheExtensionWithJsonTmp)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/c/config.json", "/c/config.json.tmp"},
        {"/c/settings.conf", "/c/settings.json.tmp"},
        {"/c/settings", "/c/settings.json.tmp"},
        {"/c/.tavro", "/c/.tavro.json.tmp"},
        {"/c.d/name", "/c.d/name.json.tmp"},
        {"a.b.c", "a.b.json.tmp"},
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
    std::string path = dir.file("config.json");
    test::EnvChanges env{{"TAVRO_CONFIG", path}, {"HOME", "/home/tester"}};

    pid_t start_set(const std::string& agent_key)
    {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("TAVRO_CONFIG", path.c_str(), 1);
            setenv("HOME", "/home/tester", 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string bin = test::tavro_binary();
            execl(bin.c_str(), bin.c_str(), "config", "set", "agent-key", agent_key.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    }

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
    ASSERT_EQ(test::run_tavro({"config", "set", "agent-key", "start"}, env).exit_code, 0);
    std::mt19937 rng(7);
    std::set<std::string> allowed = {"start"};
    for (int i = 0; i < 40; ++i) {
        std::string key = "key-" + std::to_string(i) + std::string(200, 'x');
        allowed.insert(key);
        pid_t pid = start_set(key);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        expect_whole(allowed);
    }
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
        expect_whole({a, b});
    }
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"config.json"}));
}

} // namespace
} // namespace tavro
