// The transport's time limits, each case run once: they take 20 to 30 seconds.

#include "api/api_client.hpp"
#include "support/vault_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavro {

using api::ApiClient;
using api::new_api_client;
using api::post_json;
using identity::Signer;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const std::string UNREACHABLE = "Kan de server niet bereiken: ";

struct Timed {
    Result<Json> result;
    Clock::duration elapsed;
};

Timed timed_post(const std::string& base_url, std::string_view path)
{
    Signer signer;
    ApiClient client = new_api_client(base_url, signer);
    auto start = Clock::now();
    auto result = post_json(client, path, Json::object());
    return {std::move(result), Clock::now() - start};
}

// A loopback listener whose accept queue is full and never served: Linux drops
// further connection requests, so a connect to it never completes.
class FullBacklogListener {
public:
    FullBacklogListener()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 0);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        for (int i = 0; i < FILLERS; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
    }
    ~FullBacklogListener()
    {
        for (int fd : fillers_)
            close(fd);
        close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    static constexpr int FILLERS = 3;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

TEST(TransportDeadline, ServerThatNeverAnswersEndsTheRequestAfterTwentySeconds)
{
    test::VaultServer server;
    server.route("/api/x", {{"hang", true}});
    auto [result, elapsed] = timed_post(server.base_url(), "/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              UNREACHABLE + server.base_url() + "/api/x: Network Error: timed out reading response");
    EXPECT_GE(elapsed, seconds(20) - std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, seconds(29));
}

TEST(TransportDeadline, BodyStillArrivingAtTheDeadlineIsUnreadable)
{
    test::VaultServer server;
    // The whole body would be a readable refusal; at two seconds a byte it
    // cannot arrive within the deadline, so its status decides.
    server.route("/api/x", {{"status", 403}, {"body", R"({"error":"nee"})"}, {"dribble_ms", 2000}});
    auto [result, elapsed] = timed_post(server.base_url(), "/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Server gaf HTTP 403.");
    EXPECT_GE(elapsed, seconds(20) - std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, seconds(29));
}

TEST(TransportDeadline, ConnectThatNeverCompletesIsGivenUpAfterThirtySeconds)
{
    FullBacklogListener listener;
    std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
    auto [result, elapsed] = timed_post(base, "/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              UNREACHABLE + base +
                  "/api/x: Connection Failed: Connect error: Connection timed out (os error 110)");
    EXPECT_GE(elapsed, seconds(30) - std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, seconds(40));
}

} // namespace
} // namespace tavro
