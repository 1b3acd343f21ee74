// Many commands in flight at once against a slowed vault server: every call
// is answered exactly once, nothing deadlocks, and nothing answers late.

#include "pagecommands_fixture.hpp"

#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::PageCall;

constexpr int DISPATCHING_THREADS = 4;
constexpr int CALLS_PER_THREAD = 50;
constexpr int SERVER_DELAY_MS = 20;

struct Expected {
    std::string command;
    std::string arguments;
    std::string reply; // describe() of the reply
};

class PageCommandsStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::SettingsFile settings;
        settings.server_url = peer_.server.base_url();
        settings.key_path = peer_.key;
        settings.clear_seconds = 1;
        test::write_settings(config_, settings);
        peer_.server.command({{"cmd", "delay"}, {"ms", SERVER_DELAY_MS}});
    }

    // The asynchronous calls of one dispatching thread, in a mix that hits and
    // misses the cache, copies and reads the key.
    std::vector<Expected> async_mix(int thread) const
    {
        const std::string list = R"([{"id":1,"name":"Een","username":"","url":"","updated_at":""},)"
                                 R"({"id":2,"name":"Twee","username":"","url":"","updated_at":""}])";
        const std::string key_info =
            R"({"public_key":)" + json(test::public_key_file_line(peer_.key)).dump() + R"(,"fingerprint":)" +
            json(test::keygen_fingerprint(peer_.key)).dump() + "}";
        std::vector<Expected> calls;
        for (int i = 0; i < CALLS_PER_THREAD; ++i) {
            switch ((i + thread) % 5) {
            case 0:
                calls.push_back({"list", R"({"force":true})", list});
                break;
            case 1:
                calls.push_back({"list", R"({"force":false})", list});
                break;
            case 2:
                calls.push_back({"copy", json({{"id", 1 + i % 2}}).dump(), "1"});
                break;
            case 3:
                calls.push_back({"key_info", "{}", key_info});
                break;
            default:
                calls.push_back({"copy", R"({"id":404})", "error: entry not found"});
                break;
            }
        }
        return calls;
    }

    test::XvfbServer xvfb_;
    test::VaultPeer peer_{json::array({{{"id", 1}, {"name", "Een"}, {"password", "een"}},
                                       {{"id", 2}, {"name", "Twee"}, {"password", "twee"}}})};
    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
    test::ScopedEnv config_env_{"TAVRO_CONFIG", config_};
    std::shared_ptr<pagecommands::AppState> state_ = pagecommands::make_app_state();
};

TEST_F(PageCommandsStress, EveryCallIsAnsweredExactlyOnce)
{
    std::vector<std::vector<Expected>> expected(DISPATCHING_THREADS);
    std::vector<std::vector<std::unique_ptr<PageCall>>> pending(DISPATCHING_THREADS);
    // Joined on every way out, so that a fault here is reported by the test
    // rather than ending the program through a thread left joinable.
    std::vector<std::jthread> dispatchers;
    for (int t = 0; t < DISPATCHING_THREADS; ++t) {
        expected[t] = async_mix(t);
        dispatchers.emplace_back([&, t] {
            for (const Expected& call : expected[t]) {
                auto page_call = std::make_unique<PageCall>(PageCall::json(call.command, call.arguments));
                pending[t].push_back(std::move(page_call));
                EXPECT_TRUE(pagecommands::invoke_handler(state_, {}, pending[t].back()->call()));
            }
        });
    }
    // Meanwhile the main thread runs synchronous commands, as the shell does.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(test::page(state_, "generate", R"({"length":12})").has_value());
        EXPECT_TRUE(test::page(state_, "get_settings").has_value());
        EXPECT_TRUE(test::page(state_, "unlock", R"({"passphrase":"x"})").has_value());
    }
    for (std::jthread& dispatcher : dispatchers)
        dispatcher.join();

    for (int t = 0; t < DISPATCHING_THREADS; ++t) {
        for (std::size_t i = 0; i < expected[t].size(); ++i) {
            SCOPED_TRACE(expected[t][i].command + " " + expected[t][i].arguments);
            auto reply = pending[t][i]->wait(60s);
            ASSERT_TRUE(reply) << "never answered";
            EXPECT_EQ(test::describe(*reply), expected[t][i].reply);
        }
    }
    // Nothing comes after the answer, and no call was answered twice: the
    // count is final once the call's responder is gone.
    EXPECT_TRUE(test::wait_until(
        [&] {
            for (const auto& calls : pending)
                for (const auto& call : calls)
                    if (!call->closed())
                        return false;
            return true;
        },
        60s));
    for (const auto& calls : pending)
        for (const auto& call : calls)
            EXPECT_EQ(call->answers(), 1);
    EXPECT_TRUE(test::wait_until([] { return !test::clipboard_text(); }, 10s)) << "the clearings ran";
}

} // namespace
} // namespace tavro
