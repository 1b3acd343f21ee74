// Url: default ports, special schemes and the serialisations that Node's
// URL getters return. The parser is in url_parser.cpp.

#include "url/url.hpp"

namespace tavro::url {

namespace {

struct SpecialScheme {
    std::string_view scheme;
    std::optional<std::uint16_t> port;
};

// "file" is special but has no default port, so default_port gives none for it as for any scheme
// not listed.
constexpr SpecialScheme special_schemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* find_special(std::string_view scheme)
{
    for (const SpecialScheme& s : special_schemes)
        if (s.scheme == scheme)
            return &s;
    return nullptr;
}

} // namespace

// For example "https" gives 443, "file" gives none and "foo" gives none.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    const SpecialScheme* s = find_special(scheme);
    return s ? s->port : std::nullopt;
}

bool is_special_scheme(std::string_view scheme)
{
    return find_special(scheme) != nullptr;
}

bool Url::is_special() const
{
    return is_special_scheme(scheme);
}

std::string Url::protocol() const
{
    return scheme + ":";
}

std::string Url::hostname() const
{
    return host.value_or("");
}

std::string Url::port_text() const
{
    return port ? std::to_string(*port) : std::string();
}

std::string Url::host_with_port() const
{
    if (!host)
        return {};
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::pathname() const
{
    // An opaque path is kept in its first element and returned as is, without a leading slash.
    if (opaque_path)
        return path.empty() ? std::string() : path.front();
    std::string out;
    // Each segment gets its own leading slash, so ["a", "b"] becomes "/a/b" and an empty path
    // gives "".
    for (const std::string& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::search() const
{
    // An empty query reads as "" here, while serialize still writes a lone "?" for it.
    return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const
{
    return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

namespace {

std::string serialize(const Url& url, bool with_credentials)
{
    std::string out = url.scheme + ":";
    // The authority is written only when a host is set; credentials only when asked for and
    // present, the password with its colon only when it is not empty.
    if (url.host) {
        out += "//";
        if (with_credentials && url.has_credentials()) {
            out += url.username;
            if (!url.password.empty())
                out += ":" + url.password;
            out += "@";
        }
        out += *url.host;
        if (url.port)
            out += ":" + std::to_string(*url.port);
    } else if (!url.opaque_path && url.path.size() > 1 && url.path.front().empty()) {
        // Keeps "//" at the start of the path from reading as an authority.
        out += "/.";
    }
    out += url.pathname();
    if (url.query)
        out += "?" + *url.query;
    if (url.fragment)
        out += "#" + *url.fragment;
    return out;
}

} // namespace

std::string Url::href() const
{
    return serialize(*this, true);
}

std::string Url::href_without_credentials() const
{
    return serialize(*this, false);
}

// Plain http is allowed only for the loopback names exactly as compared here, with the IPv6 one in
// its bracketed form.
bool is_allowed_server_url(const Url& url)
{
    if (url.scheme == "https")
        return true;
    const std::string host = url.hostname();
    return url.scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
}

} // namespace tavro::url
