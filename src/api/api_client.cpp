/*
 * Sends one JSON object as a POST to the vault service and returns the reply body or a user-facing
 * error text. post_for_body serialises the body into a SecretString and wipes the plain copies,
 * then builds the URL from the client's base, "/api" and the path. It then calls fetch, which
 * repeats build_request, HttpSession::exchange and redirect_of until a reply is final. reply_body
 * refuses oversized, error-status or incomplete replies, and post_json parses what remains. One
 * deadline covers every hop, and the client's one HttpSession serves them all.
 */
#include "api/api_client.hpp"

#include "common/base64.hpp"
#include "common/secret.hpp"
#include "platform/http_client.hpp"
#include "url/url.hpp"

#include <chrono>
#include <optional>
#include <utility>

namespace tavro::api {

using identity::Signer;

namespace {

using Clock = std::chrono::steady_clock;
using platform::HttpFailure;
using platform::HttpFailureKind;
using platform::HttpMethod;
using platform::HttpResponse;

// Reaching this many redirects ends the request: at most four are followed.
constexpr int MAX_REDIRECTS = 5;
constexpr std::string_view API_ROOT = "/api";
constexpr std::string_view JSON_MEDIA_TYPE = "application/json";
constexpr std::string_view UNREACHABLE = "Kan de server niet bereiken: ";
constexpr std::string_view INVALID_REPLY = "Ongeldig antwoord van de server.";

using Exchange = std::expected<HttpResponse, HttpFailure>;

std::string_view kind_text(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::bad_url:
        return "Bad URL";
    case HttpFailureKind::unknown_scheme:
        return "Unknown Scheme";
    case HttpFailureKind::dns_failed:
        return "Dns Failed";
    case HttpFailureKind::connection_failed:
        return "Connection Failed";
    case HttpFailureKind::bad_status:
        return "Bad Status";
    case HttpFailureKind::bad_header:
        return "Bad Header";
    case HttpFailureKind::too_many_redirects:
        return "Too Many Redirects";
    case HttpFailureKind::network_error:
        return "Network Error";
    }
    return "Network Error";
}

// "{url}: {kind}: {detail}: {cause}", each part only where there is one.
std::string unreachable(std::optional<std::string_view> url, const HttpFailure& failure)
{
    std::string text(UNREACHABLE);
    if (url) {
        text += *url;
        text += ": ";
    }
    text += kind_text(failure.kind);
    for (const std::string* part : {&failure.detail, &failure.cause}) {
        if (!part->empty())
            text += ": " + *part;
    }
    return text;
}

// Recurses through arrays and objects and overwrites each string value in place; object keys,
// numbers and booleans stay as they are.
void wipe_strings(Json& value)
{
    if (value.is_string()) {
        auto& s = value.get_ref<std::string&>();
        secure_wipe(s.data(), s.size());
    } else if (value.is_structured()) {
        for (auto& element : value)
            wipe_strings(element);
    }
}

// The compact body; the request may carry a password, so the plain copies are
// wiped once the text is in a SecretString.
SecretString serialise_body(Json& body)
{
    // The text is wiped after the payload has been made from it, and the body's strings after
    // that. Here body is post_for_body's by-value parameter.
    std::string text = json_compact(body);
    SecretString payload(text);
    secure_wipe(text.data(), text.size());
    wipe_strings(body);
    return payload;
}

// Only the path and query go on the request line. The fragment is never sent, and an empty query
// is dropped, so "/x?" is sent as "/x".
std::string request_target(const url::Url& url)
{
    std::string target = url.pathname();
    if (url.query && !url.query->empty())
        target += "?" + *url.query;
    return target;
}

// Joins the URL's username and password with ':' and encodes them in Base64: "u" and "p" give
// "Basic dTpw".
std::string basic_credentials(const url::Url& url)
{
    std::string pair = url.username + ":" + url.password;
    return "Basic " + base64_encode(as_bytes(pair));
}

// Content-Type is sent on every request, the GET of a redirect included. Authorization is added
// only when the URL has credentials.
std::vector<std::string> header_lines(const url::Url& url, std::optional<std::size_t> content_length)
{
    std::vector<std::string> lines{
        "Host: " + url.host_with_port(),
        "User-Agent: " + std::string(USER_AGENT),
        "Accept: " + std::string(JSON_MEDIA_TYPE),
        "Content-Type: " + std::string(JSON_MEDIA_TYPE),
    };
    if (!content_length)
        return lines; // a followed redirect: no body, no credentials
    lines.push_back("Content-Length: " + std::to_string(*content_length));
    if (url.has_credentials())
        lines.push_back("Authorization: " + basic_credentials(url));
    return lines;
}

// The first request POSTs the body; a followed redirect is a GET without one.
std::expected<platform::HttpRequest, HttpFailure> build_request(const url::Url& url, const SecretString* body,
                                                                Clock::time_point deadline)
{
    // Checked on every hop, so a redirect to any other scheme ends the request with
    // unknown_scheme.
    if (url.scheme != "http" && url.scheme != "https")
        return std::unexpected(
            HttpFailure{HttpFailureKind::unknown_scheme, "unsupported URL scheme '" + url.scheme + "'", ""});
    platform::HttpRequest request;
    request.method = body ? HttpMethod::post : HttpMethod::get;
    request.scheme = url.scheme;
    request.host = url.host.value_or("");
    request.port = url.port.value_or(url::default_port(url.scheme).value_or(0));
    request.target = request_target(url);
    request.header_lines = header_lines(url, body ? std::optional(body->size()) : std::nullopt);
    // The request holds only a view into the SecretString, which must live until the exchange
    // returns; fetch's body parameter does.
    if (body)
        request.body = body->view();
    request.deadline = deadline;
    request.connect_timeout = CONNECT_TIMEOUT;
    request.max_body_bytes = MAX_REPLY_BODY;
    return request;
}

struct Redirect {
    url::Url url;
    HttpMethod method;
};

bool is_redirect_status(int status)
{
    return status >= 300 && status <= 398;
}

// 301, 302 and 303 turn any method into GET, while 307 and 308 are followed only from a GET. The
// first request is a POST, so a 307 to it is returned as the final reply.
std::optional<HttpMethod> redirect_method(int status, HttpMethod method)
{
    if (status == 301 || status == 302 || status == 303)
        return HttpMethod::get;
    if ((status == 307 || status == 308) && method == HttpMethod::get)
        return HttpMethod::get;
    return std::nullopt; // a POST is not repeated elsewhere; the reply itself is final
}

// Where a reply sends the request next; nothing when the reply is final.
std::expected<std::optional<Redirect>, HttpFailure>
redirect_of(const HttpResponse& reply, const url::Url& current, HttpMethod method, int followed)
{
    if (!is_redirect_status(reply.status))
        return std::nullopt;
    // The count is checked before Location is read, so once followed reaches 4 even a redirect
    // without Location fails: four redirects are followed, and the fifth is refused.
    if (followed + 1 >= MAX_REDIRECTS) {
        return std::unexpected(HttpFailure{HttpFailureKind::too_many_redirects,
                                           "reached max redirects (" + std::to_string(MAX_REDIRECTS) + ")",
                                           ""});
    }
    auto location = reply.header("Location");
    // A redirect status without Location makes that reply final.
    if (!location)
        return std::nullopt;
    auto target = url::parse_url(*location, &current);
    if (!target) {
        return std::unexpected(HttpFailure{HttpFailureKind::bad_url,
                                           "Bad redirection: " + std::string(*location), target.error()});
    }
    auto next_method = redirect_method(reply.status, method);
    if (!next_method)
        return std::nullopt;
    // The server setting may not name plain http to another machine; a
    // redirect may not lead there either, or its reply would be trusted.
    if (target->scheme == "http" && !url::is_allowed_server_url(*target)) {
        return std::unexpected(
            HttpFailure{HttpFailureKind::unknown_scheme,
                        "redirect to plain http on another host: " + target->href_without_credentials(), ""});
    }
    return Redirect{std::move(*target), *next_method};
}

Exchange fetch(platform::HttpSession& http, const url::Url& start, const SecretString& body,
               Clock::time_point deadline)
{
    url::Url current = start;
    HttpMethod method = HttpMethod::post;
    // Each hop builds a fresh request from current and method with the one deadline; the loop ends
    // only by returning.
    for (int followed = 0;; ++followed) {
        auto request = build_request(current, method == HttpMethod::post ? &body : nullptr, deadline);
        if (!request)
            return std::unexpected(std::move(request.error()));
        auto reply = http.exchange(*request);
        if (!reply)
            return reply;
        auto next = redirect_of(*reply, current, method, followed);
        if (!next)
            return std::unexpected(std::move(next.error()));
        if (!*next)
            return reply;
        current = std::move((*next)->url);
        method = (*next)->method;
    }
}

std::string too_large(std::string_view url)
{
    // MAX_REPLY_BODY >> 20 is 32, so the message names 32 MiB.
    return "Antwoord van " + std::string(url) + " is groter dan " + std::to_string(MAX_REPLY_BODY >> 20) +
           " MiB; controleer de server-URL.";
}

// A final status of 400 or more: the service's "error" text, or the status.
std::string refusal(const HttpResponse& reply)
{
    // The value starts as a failure, so a body not read to its end falls through to the status
    // text. A 403 with {"error":"x"} gives "x", and a 502 with an HTML page gives "Server gaf HTTP
    // 502.".
    Result<Json> value = fail("");
    if (reply.body_complete)
        value = parse_json(reply.body.view());
    if (value && value->is_object()) {
        auto error = value->find("error");
        if (error != value->end() && error->is_string())
            return error->get<std::string>();
    }
    return "Server gaf HTTP " + std::to_string(reply.status) + ".";
}

// Size is tested before status, so an oversized error reply reports its size. A final reply from
// 300 to 399, such as an unfollowed 307, is handed back as a body.
Result<SecretString> reply_body(HttpResponse& reply, std::string_view url)
{
    if (reply.body_too_large)
        return fail(too_large(url));
    if (reply.status > 399)
        return fail(refusal(reply));
    if (!reply.body_complete)
        return fail(std::string(INVALID_REPLY));
    return std::move(reply.body);
}

} // namespace

// Only the signer's address is kept, so the signer must outlive the client. Each client makes its
// own HttpSession.
ApiClient::ApiClient(std::string base_url, const Signer& signer)
    : base_url_(std::move(base_url)), signer_(&signer), http_(std::make_unique<platform::HttpSession>())
{
}

ApiClient::~ApiClient() = default;
// Defined here, where HttpSession is complete, because unique_ptr needs the full type to destroy
// it. A moved-from client's http() must not be called.
ApiClient::ApiClient(ApiClient&&) noexcept = default;

ApiClient new_api_client(std::string_view server_url, const Signer& signer)
{
    while (!server_url.empty() && server_url.back() == '/')
        server_url.remove_suffix(1);
    return ApiClient(std::string(server_url), signer);
}

Result<SecretString> post_for_body(ApiClient& client, std::string_view path, Json body)
{
    // The deadline is taken before serialising, and fetch applies it to every hop.
    auto deadline = Clock::now() + REQUEST_TIMEOUT;
    SecretString payload = serialise_body(body);
    std::string text = client.base_url() + std::string(API_ROOT) + std::string(path);
    auto url = url::parse_url(text);
    if (!url)
        return fail(unreachable(
            std::nullopt, {HttpFailureKind::bad_url, "failed to parse URL: " + url.error(), url.error()}));
    auto reply = fetch(client.http(), *url, payload, deadline);
    if (!reply)
        return fail(unreachable(url->href_without_credentials(), reply.error()));
    return reply_body(*reply, url->href_without_credentials());
}

Result<Json> post_json(ApiClient& client, std::string_view path, Json body)
{
    auto reply = post_for_body(client, path, std::move(body));
    if (!reply)
        return fail(std::move(reply.error()));
    auto value = parse_json(reply->view());
    // Any parse error becomes INVALID_REPLY, whatever its own text.
    if (!value)
        return fail(std::string(INVALID_REPLY));
    return value;
}

} // namespace tavro::api
