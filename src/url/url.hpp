#pragma once
// URL parsing and serialisation by the WHATWG URL standard (special and
// non-special schemes, IPv4 in all its forms, IPv6, IDNA through libidn2,
// percent-encoding sets, dot segments). Node's URL class is the reference.

#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::url {

struct Url {
    std::string scheme;   // without ":", lower case
    std::string username; // percent-encoded as stored
    std::string password;
    std::optional<std::string> host;     // serialised host: domain, dotted IPv4, "[v6]", opaque or ""
    std::optional<std::uint16_t> port;   // absent when default for the scheme or not given
    bool opaque_path = false;            // "mailto:x" style: path is one string
    std::vector<std::string> path;       // segments (or a single opaque path)
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"

    bool is_special() const;
    bool has_credentials() const { return !username.empty() || !password.empty(); }

    // Serialisations as the standard (and Node's getters) define them.
    std::string href() const; // the whole URL
    std::string href_without_credentials() const;
    std::string protocol() const;       // "https:"
    std::string host_with_port() const; // Node's url.host
    std::string hostname() const;       // Node's url.hostname
    std::string port_text() const;      // "" or the decimal port
    std::string pathname() const;
    std::string search() const; // "" or "?query"
    std::string hash() const;   // "" or "#fragment"

    friend bool operator==(const Url&, const Url&) = default;
};

// Parses input as an absolute URL, or as a reference resolved against base.
// The error text describes the fault (for example "invalid port number").
[[nodiscard]] Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// Whether the vault service may be reached at url: https to any host, plain
// http only to this machine (host "localhost", "127.0.0.1" or "[::1]" as the
// standard serialises it). The rule for the server setting and for every
// redirect the service answers with.
bool is_allowed_server_url(const Url& url);

} // namespace tavro::url
