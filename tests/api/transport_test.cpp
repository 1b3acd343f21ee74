// The vault transport against the test vault server: the bytes that go out,
// how replies, redirects and failures become results and texts.

#include "api/api_client.hpp"
#include "common/facts.hpp"
#include "platform/http_client.hpp"
#include "support/memory_scan.hpp"
#include "support/process.hpp"
#include "support/vault_fixture.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

using api::ApiClient;
using api::MAX_REPLY_BODY;
using api::new_api_client;
using api::post_json;
using identity::Signer;

namespace {

using test::VaultServer;

const std::string HEAD_TAIL = "User-Agent: tavro-desktop/" + std::string(VERSION) +
                              "\r\n"
                              "Accept: application/json\r\n"
                              "Content-Type: application/json\r\n";
const std::string INVALID_REPLY = "Ongeldig antwoord van de server.";
const std::string UNREACHABLE = "Kan de server niet bereiken: ";

std::string message_of(const Result<Json>& result)
{
    return result ? "(value " + result->dump() + ")" : result.error();
}

Json ok_reply(const std::string& body = R"({"ok":true})")
{
    return {{"status", 200}, {"body", body}};
}

Json redirect(int status, const std::string& location)
{
    return {{"status", status}, {"headers", {{"Location", location}}}, {"body", ""}};
}

test::RunResult run_program(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt)
{
    test::RunOptions options;
    options.argv = std::move(argv);
    options.stdin_data = std::move(input);
    return test::run(options);
}

test::VaultServerOptions server_options(std::string bind, std::string cert = "", std::string key = "")
{
    test::VaultServerOptions options;
    options.bind = std::move(bind);
    options.tls_cert = std::move(cert);
    options.tls_key = std::move(key);
    return options;
}

// A loopback port on which nothing listens.
std::uint16_t closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

class TransportTest : public ::testing::Test {
protected:
    Result<Json> post(std::string_view path, Json body = Json::object())
    {
        return post_json(client, path, std::move(body));
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::string url(const std::string& path) const { return server.base_url() + path; }

    VaultServer server;
    Signer signer;
    ApiClient client = new_api_client(server.base_url(), signer);
};

// ---- What goes out

TEST_F(TransportTest, PostHeadAndBodyAreExactlyTheListedBytes)
{
    server.route("/api/x", ok_reply());
    Json body = {{"b", -5}, {"a", "\xc3\xa9/\"\\\n\x01\x7f"}};
    ASSERT_EQ(message_of(post("/x", body)), R"((value {"ok":true}))");

    std::string wire_body = "{\"a\":\"\xc3\xa9/\\\"\\\\\\n\\u0001\x7f\",\"b\":-5}";
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, "POST /api/x HTTP/1.1\r\nHost: " + host() + "\r\n" + HEAD_TAIL +
                                   "Content-Length: " + std::to_string(wire_body.size()) + "\r\n\r\n" +
                                   wire_body);
}

TEST_F(TransportTest, CredentialsOfTheBaseUrlBecomeBasicAuthorizationAsTheyStand)
{
    server.route("/api/x", ok_reply());
    ApiClient with_user = new_api_client("http://us%65r:p%40ss:w@" + host(), signer);
    ASSERT_TRUE(post_json(with_user, "/x", Json::object()));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // base64("us%65r:p%40ss%3Aw"): the parsed URL encodes the second ":" and keeps the rest
    EXPECT_EQ(requests[0].head(),
              "POST /api/x HTTP/1.1\r\nHost: " + host() + "\r\n" + HEAD_TAIL +
                  "Content-Length: 2\r\nAuthorization: Basic dXMlNjVyOnAlNDBzcyUzQXc=\r\n\r\n");
}

TEST_F(TransportTest, FollowedRedirectIsAGetWithoutBodyCredentialsOrCookies)
{
    server.route("/api/x", {{"status", 302},
                            {"headers", {{"Location", "/api/next?a=b#frag"}, {"Set-Cookie", "session=1"}}},
                            {"body", ""}});
    server.route("/api/next", ok_reply(R"({"from":"next"})"));
    ApiClient with_user = new_api_client("http://user:secret@" + host(), signer);
    ASSERT_EQ(message_of(post_json(with_user, "/x", {{"k", "v"}})), R"((value {"from":"next"}))");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].head().find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].raw, "GET /api/next?a=b HTTP/1.1\r\nHost: " + host() + "\r\n" + HEAD_TAIL + "\r\n");
}

TEST(TransportIpv6, HostOfAnIpv6LiteralIsBracketed)
{
    VaultServer server(server_options("::1"));
    server.route("/api/x", ok_reply());
    Signer signer;
    ApiClient client = new_api_client(server.base_url(), signer);
    ASSERT_TRUE(post_json(client, "/x", Json::object()));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head(), "POST /api/x HTTP/1.1\r\nHost: [::1]:" + std::to_string(server.port()) +
                                      "\r\n" + HEAD_TAIL + "Content-Length: 2\r\n\r\n");
}

TEST_F(TransportTest, LargeBodyGoesOutWithoutExpect)
{
    server.route("/api/x", ok_reply());
    std::string big(1536 * 1024, 'x');
    ASSERT_TRUE(post("/x", {{"v", big}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string wire_body = "{\"v\":\"" + big + "\"}";
    EXPECT_EQ(requests[0].head(), "POST /api/x HTTP/1.1\r\nHost: " + host() + "\r\n" + HEAD_TAIL +
                                      "Content-Length: " + std::to_string(wire_body.size()) + "\r\n\r\n");
    EXPECT_EQ(requests[0].body(), wire_body);
}

TEST_F(TransportTest, BaseUrlPathTrailingSlashesQueryAndFragment)
{
    struct Case {
        std::string base_suffix;
        std::string route;
        std::string target;
    };
    const std::vector<Case> cases{
        {"", "/api/x", "/api/x"},
        {"/", "/api/x", "/api/x"},
        {"/p///", "/p/api/x", "/p/api/x"},
        {"/p/q", "/p/q/api/x", "/p/q/api/x"},
        {"/p?k=v", "/p", "/p?k=v/api/x"}, // the path lands in the query: joined as text
        {"/p#frag", "/p", "/p"},          // a fragment is never sent
        {"/a b", "/a%20b/api/x", "/a%20b/api/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("base suffix " + c.base_suffix);
        server.clear();
        server.route(c.route, ok_reply());
        ApiClient cl = new_api_client(server.base_url() + c.base_suffix, signer);
        ASSERT_EQ(message_of(post_json(cl, "/x", Json::object())), R"((value {"ok":true}))");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].head().substr(0, requests[0].head().find("\r\n")),
                  "POST " + c.target + " HTTP/1.1");
    }
}

TEST(NewApiClient, RemovesOnlyTrailingSlashes)
{
    Signer signer;
    EXPECT_EQ(new_api_client("https://h/p///", signer).base_url(), "https://h/p");
    EXPECT_EQ(new_api_client(" https://h/ ", signer).base_url(), " https://h/ ");
    EXPECT_EQ(new_api_client("///", signer).base_url(), "");
}

// ---- What replies mean

TEST_F(TransportTest, FinalRepliesBecomeValueOrMessage)
{
    struct Case {
        std::string name;
        Json action;
        std::string expected; // message, or "(value ...)"
    };
    std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    std::string too_deep = std::string(129, '[') + std::string(129, ']');
    const std::vector<Case> cases{
        {"200 empty body", {{"status", 200}, {"body", ""}}, INVALID_REPLY},
        {"200 trailing text", {{"status", 200}, {"body", R"({"a":1} x)"}}, INVALID_REPLY},
        {"200 two values", {{"status", 200}, {"body", "{}{}"}}, INVALID_REPLY},
        {"200 white space around", {{"status", 200}, {"body", " \r\n{\"a\":1}\t\n"}}, R"((value {"a":1}))"},
        {"200 any JSON value", {{"status", 200}, {"body", "[1,\"x\"]"}}, R"((value [1,"x"]))"},
        {"200 HTML", {{"status", 200}, {"body", "<html></html>"}}, INVALID_REPLY},
        {"200 content type not looked at",
         {{"status", 200}, {"headers", {{"Content-Type", "text/html"}}}, {"body", "7"}},
         "(value 7)"},
        {"201", {{"status", 201}, {"body", "{}"}}, "(value {})"},
        {"content coding not undone",
         {{"status", 200}, {"headers", {{"Content-Encoding", "gzip"}}}, {"body", "{}"}},
         "(value {})"},
        {"399 is not a redirect", {{"status", 399}, {"body", "{}"}}, "(value {})"},
        {"nesting 128 deep", {{"status", 200}, {"body", deep_ok}}, "(value " + deep_ok + ")"},
        {"nesting 129 deep", {{"status", 200}, {"body", too_deep}}, INVALID_REPLY},
        {"chunked body",
         {{"status", 200},
          {"headers", {{"Transfer-Encoding", "chunked"}}},
          {"body", "3\r\n{\"a\r\n4\r\n\":2}\r\n0\r\n\r\n"}},
         R"((value {"a":2}))"},
        {"body ends with the connection",
         {{"status", 200}, {"length", false}, {"body", "[true]"}},
         "(value [true])"},
        // The declared length sizes the buffer; the bytes that come are what count.
        {"body shorter than its length",
         {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{}"}},
         INVALID_REPLY},
        {"length past the limit, body short",
         {{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n{}"}},
         INVALID_REPLY},
        {"403 with error text", {{"status", 403}, {"body", R"({"error":"Geen toegang."})"}}, "Geen toegang."},
        {"403 with empty error", {{"status", 403}, {"body", R"({"error":""})"}}, ""},
        {"403 error given twice", {{"status", 403}, {"body", R"({"error":"a","error":"b"})"}}, "b"},
        {"403 error is a number", {{"status", 403}, {"body", R"({"error":42})"}}, "Server gaf HTTP 403."},
        {"403 HTML", {{"status", 403}, {"body", "<html>Forbidden</html>"}}, "Server gaf HTTP 403."},
        {"403 empty body", {{"status", 403}, {"body", ""}}, "Server gaf HTTP 403."},
        {"404 array", {{"status", 404}, {"body", R"(["error"])"}}, "Server gaf HTTP 404."},
        {"500 without error", {{"status", 500}, {"body", R"({"message":"x"})"}}, "Server gaf HTTP 500."},
        {"400 error too deep",
         {{"status", 400}, {"body", R"({"error":"x","d":)" + too_deep + "}"}},
         "Server gaf HTTP 400."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/api/case" + std::to_string(++n);
        server.route(path, c.action);
        EXPECT_EQ(message_of(post(path.substr(4))), c.expected);
    }
}

// ---- Redirects

TEST_F(TransportTest, RedirectStatusesAgainstPost)
{
    struct Case {
        int status;
        bool followed;
    };
    const std::vector<Case> cases{{301, true},  {302, true},  {303, true},  {307, false},
                                  {308, false}, {300, false}, {305, false}, {398, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.clear();
        server.route("/api/x", {{"status", c.status},
                                {"headers", {{"Location", url("/api/next")}}},
                                {"body", R"({"not":"followed"})"}});
        server.route("/api/next", ok_reply(R"({"followed":true})"));
        auto result = post("/x", {{"k", 1}});
        EXPECT_EQ(message_of(result),
                  c.followed ? R"((value {"followed":true}))" : R"((value {"not":"followed"}))");
        EXPECT_EQ(server.requests().size(), c.followed ? 2u : 1u);
    }
}

TEST_F(TransportTest, RedirectWithoutLocationIsFinal)
{
    server.route("/api/x", {{"status", 302}, {"body", R"({"here":1})"}});
    EXPECT_EQ(message_of(post("/x")), R"((value {"here":1}))");
}

TEST_F(TransportTest, TemporaryRedirectIsFollowedOnceTheRequestIsAGet)
{
    server.route("/api/x", redirect(302, "/api/b"));
    server.route("/api/b", redirect(307, "/api/c"));
    server.route("/api/c", ok_reply());
    EXPECT_EQ(message_of(post("/x")), R"((value {"ok":true}))");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].head().substr(0, 24), "GET /api/c HTTP/1.1\r\nHos");
}

TEST_F(TransportTest, FourRedirectsAreFollowedTheFifthEndsTheRequest)
{
    for (int i = 0; i < 5; ++i)
        server.route("/api/r" + std::to_string(i), redirect(302, "/api/r" + std::to_string(i + 1)));
    server.route("/api/r5", ok_reply());
    server.route("/api/s1", redirect(302, "/api/r2")); // s1 -> r2 -> r3 -> r4 -> r5: four redirects

    EXPECT_EQ(message_of(post("/s1")), R"((value {"ok":true}))");

    server.clear();
    for (int i = 0; i < 5; ++i)
        server.route("/api/r" + std::to_string(i), redirect(302, "/api/r" + std::to_string(i + 1)));
    ApiClient with_user = new_api_client("http://user:secret@" + host(), signer);
    EXPECT_EQ(message_of(post_json(with_user, "/r0", Json::object())),
              UNREACHABLE + url("/api/r0") + ": Too Many Redirects: reached max redirects (5)");
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(TransportTest, RedirectFailuresNameTheRequestUrl)
{
    struct Case {
        std::string location;
        std::string expected_start;
    };
    std::uint16_t dead = closed_port();
    const std::vector<Case> cases{
        {"http://[::1", ": Bad URL: Bad redirection: http://[::1: "},
        {"http://h:99999/", ": Bad URL: Bad redirection: http://h:99999/: "},
        {"ftp://127.0.0.1/x", ": Unknown Scheme: "},
        {"http://127.0.0.1:" + std::to_string(dead) + "/x", ": Connection Failed: Connect error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server.route("/api/x", redirect(302, c.location));
        std::string message = message_of(post("/x"));
        std::string start = UNREACHABLE + url("/api/x") + c.expected_start;
        EXPECT_EQ(message.substr(0, start.size()), start) << message;
    }
}

TEST_F(TransportTest, RedirectToPlainHttpOnAnotherHostIsRefused)
{
    // 127.0.0.2 is this machine too, but not one of the hosts plain http may go to.
    VaultServer elsewhere(server_options("127.0.0.2"));
    elsewhere.route("/api/next", ok_reply(R"({"from":"elsewhere"})"));
    server.route("/api/local", ok_reply(R"({"from":"localhost"})"));
    struct Case {
        std::string location;
        std::string expected; // message, or "(value ...)"
    };
    const std::string refused_target = "http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/api/next";
    const std::vector<Case> cases{
        {"http://u:pw@127.0.0.2:" + std::to_string(elsewhere.port()) + "/api/next",
         UNREACHABLE + url("/api/x") +
             ": Unknown Scheme: redirect to plain http on another host: " + refused_target},
        {"http://localhost:" + std::to_string(server.port()) + "/api/local",
         R"((value {"from":"localhost"}))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server.route("/api/x", redirect(302, c.location));
        EXPECT_EQ(message_of(post("/x")), c.expected);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(TransportTest, RepliesLargerThanTheLimitAreRefusedUnread)
{
    const std::string too_large = " is groter dan 32 MiB; controleer de server-URL.";
    struct Case {
        std::string name;
        Json action;
        std::string expected; // message, or "" for the value at the limit
    };
    const std::vector<Case> cases{
        // Exactly at the limit: one JSON string of MAX_REPLY_BODY bytes with its quotes.
        {"at the limit", {{"status", 200}, {"json_string_of", MAX_REPLY_BODY}}, ""},
        {"one byte more", {{"status", 200}, {"json_string_of", MAX_REPLY_BODY + 1}}, too_large},
        {"never ends", {{"status", 200}, {"endless", true}}, too_large},
        {"never ends, chunked", {{"status", 200}, {"endless", true}, {"chunked", true}}, too_large},
        {"never ends, announced",
         {{"status", 200}, {"endless", true}, {"headers", {{"Content-Length", "99999999999"}}}},
         too_large},
        {"error status never ends", {{"status", 403}, {"endless", true}}, too_large},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/api/big" + std::to_string(++n);
        server.route(path, c.action);
        auto result = post(path.substr(4));
        if (c.expected.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->get_ref<const std::string&>().size(), MAX_REPLY_BODY - 2);
        } else {
            EXPECT_EQ(message_of(result), "Antwoord van " + url(path) + c.expected);
        }
    }
}

TEST(TransportMemory, NoCopyOfAReplyOutlivesTheClient)
{
    // A reply only the server knows in plain form; this process holds it masked.
    static constexpr auto masked = test::masked_secret("{\"secret\":\"Wachtwoord-in-het-antwoord-7c1e9\"}");
    VaultServer server;
    server.route("/api/x", {{"status", 200}, {"masked_body", test::to_hex(masked)}, {"close", true}});
    {
        Signer signer;
        ApiClient client = new_api_client(server.base_url(), signer);
        platform::HttpRequest request;
        request.scheme = "http";
        request.host = "127.0.0.1";
        request.port = server.port();
        request.target = "/api/x";
        request.header_lines = {"Host: 127.0.0.1"};
        request.body = "{}";
        request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        request.connect_timeout = std::chrono::seconds(10);
        auto reply = client.http().exchange(request);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->body_complete);
        EXPECT_EQ(test::count_in_own_memory(masked), 1u); // the reply's own body
    }
    // The client and its reply are gone, and with them every buffer that held it.
    EXPECT_EQ(test::count_in_own_memory(masked), 0u);
}

// ---- Failures before a final reply

TEST_F(TransportTest, UnreachableServersAreDescribedWithoutCredentials)
{
    struct Case {
        std::string base;
        std::string expected_start;
    };
    std::string dead = "127.0.0.1:" + std::to_string(closed_port());
    const std::vector<Case> cases{
        {"http://u:pw@127.0.0.1:99999", UNREACHABLE + "Bad URL: failed to parse URL: "},
        {"ftp://u:pw@" + host(), UNREACHABLE + "ftp://" + host() + "/api/x: Unknown Scheme: "},
        {"http://u:pw@tavro-test.invalid",
         UNREACHABLE +
             "http://tavro-test.invalid/api/x: Dns Failed: resolve dns name 'tavro-test.invalid:80': "},
        {"http://u:pw@" + dead,
         UNREACHABLE + "http://" + dead +
             "/api/x: Connection Failed: Connect error: Connection refused (os error 111)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        ApiClient cl = new_api_client(c.base, signer);
        std::string message = message_of(post_json(cl, "/x", Json::object()));
        EXPECT_EQ(message.substr(0, c.expected_start.size()), c.expected_start) << message;
        EXPECT_EQ(message.find("pw"), std::string::npos) << message;
    }
}

TEST_F(TransportTest, UnparsableUrlRepeatsTheParserFaultAsCause)
{
    ApiClient cl = new_api_client("http://127.0.0.1:99999", signer);
    std::string message = message_of(post_json(cl, "/x", Json::object()));
    std::string fault = message.substr(message.rfind(": ") + 2);
    EXPECT_FALSE(fault.empty());
    EXPECT_EQ(message, UNREACHABLE + "Bad URL: failed to parse URL: " + fault + ": " + fault);
}

TEST_F(TransportTest, MalformedReplyHeads)
{
    struct Case {
        std::string raw;
        std::string kind;
    };
    const std::vector<Case> cases{
        {"garbage\r\n\r\n", "Bad Status"},
        {"HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\n{}", "Bad Status"},
        {"HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\n{}", "Bad Status"},
        {"HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 2\r\n\r\n{}", "Bad Header"},
        {"HTTP/1.1 200 OK\r\nBad Name: x\r\nContent-Length: 2\r\n\r\n{}", "Bad Header"},
        {"HTTP/1.1 200 OK\r\nX: a\x01"
         "b\r\nContent-Length: 2\r\n\r\n{}",
         "Bad Header"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string path = "/api/m" + std::to_string(++n);
        server.route(path, {{"raw", c.raw}});
        std::string message = message_of(post(path.substr(4)));
        std::string start = UNREACHABLE + url(path) + ": " + c.kind;
        EXPECT_EQ(message.substr(0, start.size()), start) << message;
    }
}

TEST_F(TransportTest, ConnectionClosedWithoutAnyReply)
{
    server.route("/api/x", {{"drop", true}});
    std::string message = message_of(post("/x"));
    std::string start = UNREACHABLE + url("/api/x") + ": Network Error: ";
    EXPECT_EQ(message.substr(0, start.size()), start) << message;
}

// ---- Connections

class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(TransportTest, ProxyVariablesChangeNothing)
{
    std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    std::vector<std::unique_ptr<EnvGuard>> env;
    for (const char* name :
         {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        env.push_back(std::make_unique<EnvGuard>(name, dead_proxy));
    server.route("/api/x", ok_reply());
    ApiClient fresh = new_api_client(server.base_url(), signer);
    EXPECT_EQ(message_of(post_json(fresh, "/x", Json::object())), R"((value {"ok":true}))");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head().substr(0, 22),
              "POST /api/x HTTP/1.1\r\n"); // origin form: no proxy in between
}

TEST_F(TransportTest, RequestsOfOneClientShareTheConnection)
{
    server.route("/api/a", ok_reply());
    server.route("/api/b", ok_reply());
    ASSERT_TRUE(post("/a"));
    ASSERT_TRUE(post("/b"));
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(TransportTest, ConnectionClosedByTheServerWhileIdleIsReplaced)
{
    server.route("/api/a", {{"status", 200}, {"body", "{}"}, {"close", true}});
    server.route("/api/b", ok_reply());
    ASSERT_TRUE(post("/a"));
    ASSERT_TRUE(server.command({{"cmd", "wait_closed"}, {"connection", 1}})["closed"].get<bool>());
    EXPECT_EQ(message_of(post("/b")), R"((value {"ok":true}))");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TransportTest, PostWhoseHeadWentOutOnAReusedConnectionIsNotSentAgain)
{
    server.route("/api/a", ok_reply());
    server.route("/api/b", {{"drop", true}});
    ASSERT_TRUE(post("/a"));
    std::string message = message_of(post("/b", {{"name", "once"}}));
    EXPECT_EQ(message,
              UNREACHABLE + url("/api/b") + ": Network Error: connection closed before message completed");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body(), R"({"name":"once"})");
}

// ---- The real service: a signed call after its challenge

TEST(VaultService, SignedSearchAfterChallengeOverOneConnection)
{
    test::TempDir dir;
    std::string key = dir.file("id_ed25519");
    auto keygen = run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "t", "-f", key});
    ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
    auto fp = run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", key + ".pub"});
    std::string fingerprint = fp.out.substr(fp.out.find(' ') + 1, 50);
    std::string public_line = test::read_text_file(key + ".pub");
    public_line.pop_back();

    VaultServer server;
    server.load({{"keys",
                  {{{"public_key", public_line},
                    {"entries",
                     {{{"id", 1}, {"name", "Alpha"}, {"password", "p1"}},
                      {{"id", 2}, {"name", "Beta"}, {"username", "alpha"}, {"password", "p2"}},
                      {{"id", 3}, {"name", "Gamma"}, {"password", "p3"}}}}}}}});
    Signer signer;
    ApiClient client = new_api_client(server.base_url(), signer);

    auto challenge = post_json(client, "/ssh/challenge", {{"fingerprint", fingerprint}});
    ASSERT_TRUE(challenge) << challenge.error();
    std::string nonce = (*challenge)["nonce"].get<std::string>();
    auto sign = run_program({"ssh-keygen", "-Y", "sign", "-n", "tavro", "-f", key}, nonce);
    ASSERT_EQ(sign.exit_code, 0) << sign.err;
    Json call = {{"fingerprint", fingerprint}, {"nonce", nonce}, {"q", "ALPHA"}, {"signature", sign.out}};

    auto found = post_json(client, "/ssh/search", call);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ((*found)["entries"].size(), 2u);
    EXPECT_EQ(message_of(post_json(client, "/ssh/search", call)), "invalid or used nonce");
    EXPECT_EQ(server.connections(), 1);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::string body = json_compact(call);
    EXPECT_EQ(requests[1].raw,
              "POST /api/ssh/search HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                  HEAD_TAIL + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::cout << "[ captured ] " << requests[1].head();
}

// ---- TLS

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                 dir.file("key.pem"), "-out", cert()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        server.emplace(server_options("127.0.0.1", cert(), dir.file("key.pem")));
        server->route("/api/x", ok_reply());
    }
    std::string cert() const { return dir.file("cert.pem"); }

    test::TempDir dir;
    std::optional<VaultServer> server;
    Signer signer;
};

TEST_F(TlsTest, SelfSignedCertificateIsRefused)
{
    ApiClient client = new_api_client(server->base_url(), signer);
    std::string message = message_of(post_json(client, "/x", Json::object()));
    std::string start = UNREACHABLE + server->base_url() + "/api/x: Network Error: ";
    EXPECT_EQ(message.substr(0, start.size()), start) << message;
    EXPECT_NE(message.find("certificate"), std::string::npos) << message;
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(TlsTest, RoundTripWithTheTestRootTrusted)
{
    ApiClient client = new_api_client(server->base_url(), signer);
    client.http().replace_trusted_roots_for_testing(cert());
    EXPECT_EQ(message_of(post_json(client, "/x", Json::object())), R"((value {"ok":true}))");
    EXPECT_EQ(message_of(post_json(client, "/x", Json::object())), R"((value {"ok":true}))");
    EXPECT_EQ(server->connections(), 1);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head(),
              "POST /api/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n" +
                  HEAD_TAIL + "Content-Length: 2\r\n\r\n");
}

TEST_F(TlsTest, HostNameMustMatchTheCertificate)
{
    ApiClient client = new_api_client("https://localhost:" + std::to_string(server->port()), signer);
    client.http().replace_trusted_roots_for_testing(cert());
    std::string message = message_of(post_json(client, "/x", Json::object()));
    std::string start =
        UNREACHABLE + "https://localhost:" + std::to_string(server->port()) + "/api/x: Network Error: ";
    EXPECT_EQ(message.substr(0, start.size()), start) << message;
}

} // namespace
} // namespace tavro
