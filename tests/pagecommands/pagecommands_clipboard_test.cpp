// copy through the dispatcher on a private X server (Xvfb), with xclip reading
// and changing the clipboard as another program would; the timed clearing
// runs at the settings' shortest delays (whole seconds).

#include "pagecommands_fixture.hpp"

#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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

class PageCommandsClipboard : public ::testing::Test {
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

    // Each clearing thread holds the clipboard object until it has run, beside
    // the state's handle and the `kept` ones the test holds: how many clearings
    // are still to run, the mark to wait for before looking at what they left.
    long clearings_to_run(long kept = 0)
    {
        return state_->clipboard.with([](auto& slot) { return slot.use_count(); }) - 1 - kept;
    }

    static inline std::unique_ptr<test::XvfbServer> xvfb_;
    static inline std::unique_ptr<test::VaultPeer> peer_;

    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
    test::ScopedEnv config_env_{"TAVRO_CONFIG", config_};
    std::shared_ptr<pagecommands::AppState> state_ = pagecommands::make_app_state();
};

TEST_F(PageCommandsClipboard, CopyPutsThePasswordAsItIsAndClearsItAfterTheDelay)
{
    EXPECT_EQ(test::describe(copy(1)), "1");
    const auto copied = Clock::now();
    EXPECT_EQ(clipboard_text(), TRICKY_PASSWORD) << "the reply comes once the password is there";
    EXPECT_TRUE(wait_until([] { return !clipboard_text(); }, 10s));
    EXPECT_GE(Clock::now() - copied, 900ms);
}

TEST_F(PageCommandsClipboard, ZeroSecondsInTheSettingsFileMeansThirty)
{
    set_clear_seconds(0);
    EXPECT_EQ(test::describe(copy(5)), "30");
    EXPECT_EQ(clipboard_text(), "wachtwoord-vijf");
    // Its clearing thread finds other text in 30 seconds and leaves it.
    test::Process other = test::copy_in_other_program(dir_, "iets anders");
}

TEST_F(PageCommandsClipboard, AnEntryTheServiceDoesNotKnowPutsNothingOnTheClipboard)
{
    test::Process other = test::copy_in_other_program(dir_, "van een ander programma");
    EXPECT_EQ(test::describe(copy(999)), "error: entry not found");
    EXPECT_EQ(clipboard_text(), "van een ander programma");
    EXPECT_TRUE(state_->clipboard.with([](auto& slot) { return slot == nullptr; }))
        << "not created before the fetch";
}

// A copy with a one-second clearing, then another with a three-second one:
// the first clearing leaves the second copy's password, even where the two
// passwords are the same.
TEST_F(PageCommandsClipboard, OnlyTheLaterCopysClearingClearsItsPassword)
{
    struct Case {
        std::int64_t first;
        std::int64_t second;
        std::string second_password;
    };
    // Entries 3 and 4 share their password; copying 3 again would look the same.
    for (const Case& c : {Case{1, 2, "wachtwoord-twee"}, Case{3, 4, "gelijk"}}) {
        SCOPED_TRACE("entries " + std::to_string(c.first) + " and " + std::to_string(c.second));
        state_ = pagecommands::make_app_state();
        set_clear_seconds(1);
        ASSERT_EQ(test::describe(copy(c.first)), "1");
        set_clear_seconds(3);
        ASSERT_EQ(test::describe(copy(c.second)), "3");
        const auto second = Clock::now();

        // The first clearing is due two seconds before the second.
        ASSERT_TRUE(wait_until([this] { return clearings_to_run() == 1; }, 10s));
        EXPECT_EQ(clipboard_text(), c.second_password) << "the first clearing belongs to a replaced copy";
        ASSERT_TRUE(wait_until([this] { return clearings_to_run() == 0; }, 10s));
        EXPECT_EQ(clipboard_text(), std::nullopt) << "the second clears its own";
        EXPECT_GE(Clock::now() - second, 2900ms);
    }
}

TEST_F(PageCommandsClipboard, TheLaterCopysClearingStillLeavesWhatAnotherProgramCopied)
{
    ASSERT_EQ(test::describe(copy(3)), "1");
    ASSERT_EQ(test::describe(copy(4)), "1");
    test::Process other = test::copy_in_other_program(dir_, "daarna gekopieerd");
    ASSERT_TRUE(wait_until([this] { return clearings_to_run() == 0; }, 10s));
    EXPECT_EQ(clipboard_text(), "daarna gekopieerd");
}

TEST_F(PageCommandsClipboard, ABrokenClipboardRepliesKlembordVergrendeldFromThenOn)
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
    ASSERT_TRUE(wait_until([this] { return clearings_to_run(1) == 0; }, 10s));
    EXPECT_EQ(clipboard_text(), "wachtwoord-twee");
    test::Process other = test::copy_in_other_program(dir_, "opgeruimd");
}

TEST_F(PageCommandsClipboard, EveryCopyUsesTheOneClipboardObject)
{
    ASSERT_EQ(test::describe(copy(2)), "1");
    auto first = state_->clipboard.with([](auto& slot) { return slot; });
    ASSERT_EQ(test::describe(copy(5)), "1");
    EXPECT_EQ(state_->clipboard.with([](auto& slot) { return slot; }), first);
    EXPECT_TRUE(wait_until([] { return !clipboard_text(); }, 10s));
}

} // namespace
} // namespace tavro
