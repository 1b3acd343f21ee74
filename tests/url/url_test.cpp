// The WHATWG URL parser: every case of url_cases.json against Node's URL class
// (run at test time through url_reference.js), the known differences from
// Node, and the uses that Tavro makes of the parser.
#include "url/url.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tavro::url {
namespace {

using nlohmann::json;

const std::string CASES = test::source_dir() + "/tests/url/url_cases.json";
const std::string REFERENCE = test::source_dir() + "/tests/url/url_reference.js";

// The parts that url_reference.js reports, in its order.
const std::vector<std::string> PARTS = {"href",     "protocol", "username", "password", "host",
                                        "hostname", "port",     "pathname", "search",   "hash"};

std::string part(const Url& url, const std::string& name)
{
    if (name == "href")
        return url.href();
    if (name == "protocol")
        return url.protocol();
    if (name == "username")
        return url.username;
    if (name == "password")
        return url.password;
    if (name == "host")
        return url.host_with_port();
    if (name == "hostname")
        return url.hostname();
    if (name == "port")
        return url.port_text();
    if (name == "pathname")
        return url.pathname();
    if (name == "search")
        return url.search();
    return url.hash();
}

// Parses input against an optional base given as text, as new URL(input, base) does.
Result<Url> parse_with_base(const std::string& input, const std::string* base_text)
{
    if (!base_text)
        return parse_url(input);
    Result<Url> base = parse_url(*base_text);
    if (!base)
        return fail("base: " + base.error());
    return parse_url(input, &*base);
}

std::string describe(const std::string& input, const std::string* base)
{
    return json(input).dump() + (base ? " against " + json(*base).dump() : std::string());
}

json read_table()
{
    return json::parse(test::read_text_file(CASES));
}

json node_answers()
{
    test::RunOptions options;
    options.argv = {TAVRO_NODE, REFERENCE, CASES};
    test::RunResult r = test::run(options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out);
}

Url parsed(std::string_view input, const Url* base = nullptr)
{
    Result<Url> url = parse_url(input, base);
    EXPECT_TRUE(url) << input << ": " << (url ? "" : url.error());
    return url ? *url : Url{};
}

TEST(UrlTable, EveryCaseMatchesNode)
{
    json table = read_table();
    json answers = node_answers();
    std::size_t index = 0;
    std::size_t compared = 0;
    for (const json& entry : table) {
        if (!entry.is_array())
            continue;
        ASSERT_LT(index, answers.size()) << "Node answered fewer cases than the table holds";
        const json& node = answers[index++];
        std::string input = entry[0];
        std::string base_text = entry.size() > 1 ? entry[1].get<std::string>() : std::string();
        const std::string* base = entry.size() > 1 ? &base_text : nullptr;
        Result<Url> ours = parse_with_base(input, base);
        ++compared;
        if (node.is_null()) {
            EXPECT_FALSE(ours) << describe(input, base) << " parsed as " << ours->href()
                               << "; Node refuses it";
            continue;
        }
        if (!ours) {
            ADD_FAILURE() << describe(input, base) << " failed (" << ours.error() << "); Node gives "
                          << node["href"].get<std::string>();
            continue;
        }
        for (const std::string& name : PARTS)
            EXPECT_EQ(part(*ours, name), node[name].get<std::string>())
                << name << " of " << describe(input, base);
    }
    EXPECT_EQ(index, answers.size());
    EXPECT_GE(compared, 600u);
}

// Where Node departs from the standard the table gives the standard's answer.
TEST(UrlTable, KnownDifferencesFromNodeFollowTheStandard)
{
    std::size_t checked = 0;
    for (const json& entry : read_table()) {
        if (!entry.is_object())
            continue;
        ++checked;
        std::string input = entry["input"];
        std::string base_text = entry.value("base", "");
        const std::string* base = entry.contains("base") ? &base_text : nullptr;
        Result<Url> ours = parse_with_base(input, base);
        if (entry.value("failure", false)) {
            EXPECT_FALSE(ours) << describe(input, base) << " parsed as " << ours->href();
        } else {
            ASSERT_TRUE(ours) << describe(input, base) << ": " << ours.error();
            EXPECT_EQ(ours->href(), entry["href"].get<std::string>()) << describe(input, base);
        }
    }
    EXPECT_GT(checked, 0u);
}

// The standard's idempotence: a URL's href parses to the same URL.
TEST(UrlTable, EveryHrefParsesToTheSameUrl)
{
    for (const json& entry : read_table()) {
        if (!entry.is_array())
            continue;
        std::string base_text = entry.size() > 1 ? entry[1].get<std::string>() : std::string();
        Result<Url> url = parse_with_base(entry[0], entry.size() > 1 ? &base_text : nullptr);
        if (!url)
            continue;
        Result<Url> again = parse_url(url->href());
        ASSERT_TRUE(again) << url->href() << ": " << again.error();
        EXPECT_EQ(*again, *url) << url->href();
        EXPECT_EQ(again->href(), url->href());
    }
}

TEST(Url, DefaultPortIsDroppedAndTheHostLowerCased)
{
    Url url = parsed("https://Example.COM:443/p///");
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.host, "example.com");
    EXPECT_FALSE(url.port);
    EXPECT_EQ(url.port_text(), "");
    EXPECT_EQ(url.pathname(), "/p///");
    EXPECT_EQ(url.href(), "https://example.com/p///");
}

TEST(Url, ShortIpv4IsWrittenDotted)
{
    Url url = parsed("http://127.1");
    EXPECT_EQ(url.host, "127.0.0.1");
    EXPECT_EQ(url.href(), "http://127.0.0.1/");
    EXPECT_EQ(parsed("HTTP://0x7F.1:80").host_with_port(), "127.0.0.1");
}

TEST(Url, Ipv6HostKeepsItsBrackets)
{
    Url url = parsed("http://[::1]:8080");
    EXPECT_EQ(url.host, "[::1]");
    EXPECT_EQ(url.port, 8080);
    EXPECT_EQ(url.host_with_port(), "[::1]:8080");
    EXPECT_EQ(url.hostname(), "[::1]");
    EXPECT_EQ(parsed("http://[0:0:0:0:0:0:0:1]/").host, "[::1]");
}

TEST(Url, HostAndPortWithoutSchemeReadsAsASchemeWithAnOpaquePath)
{
    Url url = parsed("localhost:8080");
    EXPECT_EQ(url.scheme, "localhost");
    EXPECT_FALSE(url.host);
    EXPECT_TRUE(url.opaque_path);
    EXPECT_EQ(url.pathname(), "8080");
    EXPECT_FALSE(url.is_special());
}

TEST(Url, BareHostNameDoesNotParse)
{
    Result<Url> url = parse_url("example.com");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "relative URL without a base");
}

TEST(Url, CredentialsStayPercentEncoded)
{
    Url url = parsed("https://user:pa%20ss@host/x");
    EXPECT_EQ(url.username, "user");
    EXPECT_EQ(url.password, "pa%20ss");
    EXPECT_TRUE(url.has_credentials());
    EXPECT_EQ(url.href(), "https://user:pa%20ss@host/x");
    EXPECT_EQ(url.href_without_credentials(), "https://host/x");
    EXPECT_EQ(parsed("https://us er:p@ss@host/").password, "p%40ss");
    EXPECT_EQ(parsed("https://us er:p@ss@host/").username, "us%20er");
    EXPECT_EQ(parsed("http://u:@h/").href_without_credentials(), "http://h/");
    EXPECT_EQ(parsed("http://h/?q#f").href_without_credentials(), "http://h/?q#f");
}

TEST(Url, ReferenceResolvesAgainstABase)
{
    Url base = parsed("https://vault.example.com/tavro/api/ssh/search?x=1#y");
    Url url = parsed("../a?b#c", &base);
    EXPECT_EQ(url.href(), "https://vault.example.com/tavro/api/a?b#c");
    EXPECT_EQ(url.search(), "?b");
    EXPECT_EQ(url.hash(), "#c");
    EXPECT_EQ(parsed("//other.example:8443/x", &base).href(), "https://other.example:8443/x");
    EXPECT_EQ(parsed("/login", &base).href(), "https://vault.example.com/login");
    EXPECT_EQ(parsed("http://elsewhere/", &base).href(), "http://elsewhere/");
    EXPECT_EQ(parsed("", &base).href(), "https://vault.example.com/tavro/api/ssh/search?x=1");
}

TEST(Url, RequestUrlsOfTheVaultClient)
{
    EXPECT_EQ(parsed("https://vault.example.com/p"
                     "/api"
                     "/ssh/search")
                  .pathname(),
              "/p/api/ssh/search");
    EXPECT_EQ(parsed("https://vault.example.com"
                     "/api"
                     "/ssh/search")
                  .pathname(),
              "/api/ssh/search");
    Url url = parsed("https://vault.example.com:8443/api/x?");
    EXPECT_EQ(url.query, "");
    EXPECT_EQ(url.search(), "");
    EXPECT_EQ(url.href(), "https://vault.example.com:8443/api/x?");
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("http"), 80);
    EXPECT_FALSE(default_port("file"));
    EXPECT_FALSE(default_port("sc"));
}

TEST(Url, FaultsAreDescribed)
{
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"example.com", "relative URL without a base"},
        {"https://h:65536/", "invalid port number"},
        {"https://h:8o/", "invalid port number"},
        {"https://256.0.0.1/", "invalid IPv4 address"},
        {"https://1.2.3.4.5/", "invalid IPv4 address"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://[1::2::3]/", "invalid IPv6 address"},
        {"https://xn--abc.com/", "invalid international domain name"},
        {"https://a\xE2\x80\x8D"
         "b.com/",
         "invalid international domain name"},
        {"https://exa mple.com/", "invalid domain character"},
        {"https://a%00b/", "invalid domain character"},
        {"sc://a b/", "invalid domain character"},
        {"https://", "empty host"},
        {"https://user@/x", "empty host"},
        {"https://:443/", "empty host"},
        {"https://%C2%AD/", "empty host"},
    };
    for (const auto& [input, text] : faults) {
        Result<Url> url = parse_url(input);
        ASSERT_FALSE(url) << input << " parsed as " << url->href();
        EXPECT_EQ(url.error(), text) << input;
    }
    Url opaque = parsed("mailto:someone@example.com");
    Result<Url> relative = parse_url("x", &opaque);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "relative URL with a cannot-be-a-base base");
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters)
{
    EXPECT_EQ(parsed("http://h/\xFF\xC3").pathname(), "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(parsed("http://h/?\xE2\x82").search(), "?%EF%BF%BD");
    EXPECT_FALSE(parse_url("http://\xFF.com/"));
}

// Long inputs of every kind. A step that is quadratic in the length would
// take many minutes here and run into the test's time limit.
TEST(Url, LongInputsParse)
{
    const std::size_t n = 200000;
    EXPECT_EQ(parsed("http://h/" + std::string(n, 'a')).pathname().size(), n + 1);
    EXPECT_EQ(parsed("http://h/" + std::string(n, '/')).path.size(), n + 1);
    std::string dots;
    for (std::size_t i = 0; i < n / 3; ++i)
        dots += "/..";
    EXPECT_EQ(parsed("http://h" + dots).pathname(), "/");
    EXPECT_EQ(parsed("http://h/?" + std::string(n, '\'')).search().size(), 3 * n + 1);
    EXPECT_EQ(parsed("http://" + std::string(n, '@') + "h/").username.size(), 3 * (n - 1));
    EXPECT_EQ(parsed("http://u:" + std::string(n, ':') + "@h/").password.size(), 3 * n);
    std::string labels;
    for (std::size_t i = 0; i < n / 4; ++i)
        labels += "\xC3\xBC.";
    EXPECT_EQ(parsed("http://" + labels + "com/").hostname().size(), n / 4 * 8 + 3);
    std::string a_labels;
    for (std::size_t i = 0; i < n / 8; ++i)
        a_labels += "xn--tda.";
    EXPECT_TRUE(parse_url("http://" + a_labels + "com/"));
    EXPECT_FALSE(parse_url("http://" + std::string(n, '1') + "/"));
    EXPECT_FALSE(parse_url("http://" + std::string(n, '\xE4') + "/"));
    EXPECT_FALSE(parse_url("http://xn--" + std::string(n, 'a') + "/"));
    EXPECT_FALSE(parse_url("http://[" + std::string(n, ':') + "]/"));
    EXPECT_TRUE(parse_url("sc://" + std::string(n, 'x') + "/" + std::string(n, ' ')));
}

} // namespace
} // namespace tavro::url
