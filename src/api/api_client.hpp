#pragma once
// One command's connection to the vault service, and its one operation:
// POST a JSON object under the service's "/api" root and read the JSON reply.

#include "common/facts.hpp"
#include "common/joined_text.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"
#include "identity/signer.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavro::platform {
class HttpSession;
}

namespace tavro::api {

inline constexpr std::string_view USER_AGENT_PRODUCT = "tavro-desktop/";
inline constexpr std::string_view USER_AGENT = joined_text<USER_AGENT_PRODUCT, VERSION>;

// The largest reply body read. 100,000 entries as the service lists them
// (id, name, user name, URL and update time, typically 100 to 150 bytes each)
// take 10 to 15 MiB; the limit leaves twice that room, and a server that
// sends more (or never stops) is refused instead of filling the memory.
inline constexpr std::size_t MAX_REPLY_BODY = std::size_t{32} << 20;

// One deadline for the whole request, redirects included; never renewed.
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{20};
// Resolution and TCP connect of a new connection, on a clock of their own.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{30};
// The longest one request lasts by these limits: a connection that comes up
// after the deadline fails at once, so the later of the two ends it. (Name
// resolution counts against the connect's limit but is not interrupted.)
inline constexpr std::chrono::seconds LONGEST_REQUEST = std::max(REQUEST_TIMEOUT, CONNECT_TIMEOUT);

class ApiClient {
public:
    ApiClient(std::string base_url, const identity::Signer& signer);
    ~ApiClient();
    ApiClient(ApiClient&&) noexcept;
    ApiClient& operator=(ApiClient&&) = delete;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const std::string& base_url() const { return base_url_; }
    const identity::Signer& signer() const { return *signer_; }
    platform::HttpSession& http() { return *http_; }

private:
    std::string base_url_;
    const identity::Signer* signer_;
    std::unique_ptr<platform::HttpSession> http_;
};

// Removes every trailing "/" of the server URL; does not parse or check it.
ApiClient new_api_client(std::string_view server_url, const identity::Signer& signer);

// POSTs body (compact JSON, keys sorted) to base_url + "/api" + path; the
// reply's JSON value.
[[nodiscard]] Result<Json> post_json(ApiClient& client, std::string_view path, Json body);

// The same request; the body of a reply with a status of 399 or lower, read to
// its end, for a caller that reads the text itself. Every other outcome is
// post_json's message; a body that is not JSON is the caller's to refuse
// with post_json's "Ongeldig antwoord van de server.".
[[nodiscard]] Result<SecretString> post_for_body(ApiClient& client, std::string_view path, Json body);

} // namespace tavro::api
