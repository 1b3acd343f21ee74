#pragma once
// One HTTP/1.1 exchange at a time over libcurl, with the request head exactly
// as the caller lists it. The session keeps one easy handle, so a connection
// left open by one exchange carries the next one to the same host and port.
// What to send, when to follow a redirect and what a reply means are the
// caller's business; this layer only moves bytes and names what went wrong.

#include "common/secret.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::platform {

// The ca-certificates bundle: the public roots that web browsers trust.
inline constexpr std::string_view TRUSTED_ROOTS_FILE = "/etc/ssl/certs/ca-certificates.crt";
// Idle connections the session keeps for reuse.
inline constexpr long IDLE_CONNECTIONS_MAX = 100;

enum class HttpFailureKind {
    bad_url,
    unknown_scheme,
    dns_failed,
    connection_failed,
    bad_status,
    bad_header,
    too_many_redirects,
    network_error,
};

struct HttpFailure {
    HttpFailureKind kind;
    std::string detail; // empty when there is none
    std::string cause;  // the system's, resolver's or TLS layer's text; may be empty
};

enum class HttpMethod { post, get };

struct HttpRequest {
    HttpMethod method = HttpMethod::post;
    std::string scheme;                    // "http" or "https"
    std::string host;                      // serialised host: a name, dotted IPv4 or "[v6]"
    std::uint16_t port = 0;                // the port to connect to (the scheme's default filled in)
    std::string target;                    // path and "?query": the request line's target, sent as it is
    std::vector<std::string> header_lines; // "Name: value", sent in this order and no others
    std::optional<std::string_view> body;  // POST only; owned by the caller
    std::chrono::steady_clock::time_point deadline; // the whole exchange ends by then
    std::chrono::milliseconds connect_timeout{};    // resolution and TCP connect of a new connection
    std::size_t max_body_bytes = SIZE_MAX;          // a longer reply body is not read to its end
};

struct HttpHeader {
    std::string name;
    std::string value; // without surrounding blanks
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;
    SecretString body;           // may hold a password: wiped when dropped
    bool body_complete = false;  // false when reading the body failed (the deadline included)
    bool body_too_large = false; // the body went past the request's max_body_bytes; reading stopped

    // The first header of that name (ASCII case-insensitive).
    std::optional<std::string_view> header(std::string_view name) const;
};

using HttpResult = std::expected<HttpResponse, HttpFailure>;

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the request and reads the reply to its end (or until it fails).
    [[nodiscard]] HttpResult exchange(const HttpRequest& request);

    // Trusts the certificates in pem_file instead of the public roots. For tests
    // of the TLS path against a local CA; no setting or environment reaches it.
    void replace_trusted_roots_for_testing(std::string pem_file);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace tavro::platform
