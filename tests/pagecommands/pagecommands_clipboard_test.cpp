// copy through the dispatcher on a private X server (Xvfb), with xclip reading
// and changing the clipboard as another program would; the timed clearing
// runs at the settings' shortest delays (whole seconds).

#include "pagecommands_fixture.hpp"

#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::clipboard_text;
using test::wait_until;

// Bytes that JSON escapes, a non-ASCII character and spaces that must survive.
const std::string TRICKY_PASSWORD = " Zo\"mer\\2024\t\xE2\x82\xAC ";

json entries()
{
    return json::array({
        {{"id", 1}, {"name", "Een"}, {"password", TRICKY_PASSWORD}},
        {{"id", 2}, {"name", "Twee"}, {"password", "wachtwoord-twee"}},
        {{"id", 3}, {"name", "Drie"}, {"password", "gelijk"}},
        {{"id", 4}, {"name", "Vier"}, {"password", "gelijk"}},
        {{"id", 5}, {"name", "Vijf"}, {"password", "wachtwoord-vijf"}},
    });
}

using Clock = std::chrono::steady_clock;

class AppClipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        xvfb_ = std::make_unique<test::XvfbServer>();
        peer_ = std::make_unique<test::VaultPeer>(entries());
    }
    static void TearDownTestSuite()
    {
        peer_.reset();
        xvfb_.reset();
    }

    void SetUp() override { set_clear_seconds(1); }

    void set_clear_seconds(unsigned seconds)
    {
        test::SettingsFile settings;
        settings.server_url = peer_->server.base_url();
        settings.key_path = peer_->key;
        settings.clear_seconds = seconds;
        test::write_settings(config_, settings);
    }

    pagecommands::Reply copy(std::int64_t id)
    {
        return test::page(state_, "copy", json({{"id", id}}).dump());
    }

    static inline std::unique_ptr<test::XvfbServer> xvfb_;
    static inline std::unique_ptr<test::VaultPeer> peer_;

    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
    test::ScopedEnv config_env_{"TAVRO_CONFIG", config_};
    std::shared_ptr<pagecommands::AppState> state_ = pagecommands::make_app_state();
};

TEST_F(AppClipboard, CopyPutsThePasswordAsItIsAndClearsItAfterTheDelay)
{
    EXPECT_EQ(test::describe(copy(1)), "1");
    const auto copied = Clock::now();
    EXPECT_EQ(clipboard_text(), TRICKY_PASSWORD) << "the reply comes once the password is there";
    EXPECT_TRUE(wait_until([] { return !clipboard_text(); }, 10s));
    EXPECT_GE(Clock::now() - copied, 900ms);
}

TEST_F(AppClipboard, ZeroSecondsInTheSettingsFileMeansThirty)
{
    set_clear_seconds(0);
    EXPECT_EQ(test::describe(copy(5)), "30");
    EXPECT_EQ(clipboard_text(), "wachtwoord-vijf");
    // Its clearing thread finds other text in 30 seconds and leaves it.
    test::Process other = test::copy_in_other_program(dir_, "iets anders");
}

TEST_F(AppClipboard, AnEntryTheServiceDoesNotKnowPutsNothingOnTheClipboard)
{
    test::Process other = test::copy_in_other_program(dir_, "van een ander programma");
    EXPECT_EQ(test::describe(copy(999)), "error: entry not found");
    EXPECT_EQ(clipboard_text(), "van een ander programma");
    EXPECT_TRUE(state_->clipboard.with([](auto& slot) { return slot == nullptr; }))
        << "not created before the fetch";
}

TEST_F(AppClipboard, AnOlderClearingLeavesANewerPassword)
{
    ASSERT_EQ(test::describe(copy(1)), "1");
    const auto first = Clock::now();
    set_clear_seconds(3);
    ASSERT_EQ(test::describe(copy(2)), "3");
    const auto second = Clock::now();
    ASSERT_LT(second - first, 1500ms) << "too slow to tell the two clearings apart";

    std::this_thread::sleep_until(first + 1800ms);
    EXPECT_EQ(clipboard_text(), "wachtwoord-twee") << "the first clearing found another password";
    EXPECT_TRUE(wait_until([] { return !clipboard_text(); }, 10s)) << "the second clears its own";
    EXPECT_GE(Clock::now() - second, 2900ms);
}

// Entries 3 and 4 share their password; copying 3 again would look the same.
TEST_F(AppClipboard, ALaterCopyOfTheSamePasswordIsClearedAtItsOwnTime)
{
    ASSERT_EQ(test::describe(copy(3)), "1");
    const auto first = Clock::now();
    set_clear_seconds(3);
    ASSERT_EQ(test::describe(copy(4)), "3");
    const auto second = Clock::now();
    ASSERT_LT(second - first, 1500ms) << "too slow to tell the two clearings apart";

    std::this_thread::sleep_until(first + 1800ms);
    EXPECT_EQ(clipboard_text(), "gelijk") << "the first clearing belongs to a copy that a later one replaced";
    EXPECT_TRUE(wait_until([] { return !clipboard_text(); }, 10s)) << "the second clears its own";
    EXPECT_GE(Clock::now() - second, 2900ms);
}

TEST_F(AppClipboard, TheLaterCopysClearingStillLeavesWhatAnotherProgramCopied)
{
    ASSERT_EQ(test::describe(copy(3)), "1");
    ASSERT_EQ(test::describe(copy(4)), "1");
    test::Process other = test::copy_in_other_program(dir_, "daarna gekopieerd");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(clipboard_text(), "daarna gekopieerd");
}

TEST_F(AppClipboard, ABrokenClipboardRepliesKlembordVergrendeldFromThenOn)
{
    ASSERT_EQ(test::describe(copy(2)), "1");
    auto shared = state_->clipboard.with([](auto& slot) { return slot; });
    ASSERT_NE(shared, nullptr);
    try {
        auto lock = shared->lock();
        ASSERT_TRUE(lock);
        throw std::runtime_error("fault in the middle of a clipboard operation");
    } catch (const std::runtime_error&) {
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(test::describe(copy(5)), "error: Klembord vergrendeld");
    EXPECT_EQ(state_->clipboard.with([](auto& slot) { return slot; }), shared) << "the object is kept";

    // The pending clearing skips a broken clipboard: the first password stays.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(clipboard_text(), "wachtwoord-twee");
    test::Process other = test::copy_in_other_program(dir_, "opgeruimd");
}

TEST_F(AppClipboard, EveryCopyUsesTheOneClipboardObject)
{
    ASSERT_EQ(test::describe(copy(2)), "1");
    auto first = state_->clipboard.with([](auto& slot) { return slot; });
    ASSERT_EQ(test::describe(copy(5)), "1");
    EXPECT_EQ(state_->clipboard.with([](auto& slot) { return slot; }), first);
    EXPECT_TRUE(wait_until([] { return !clipboard_text(); }, 10s));
}

} // namespace
} // namespace tavro
