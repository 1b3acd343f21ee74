#include "platform/http_client.hpp"

#include "common/secret.hpp"
#include "lazy/lazy_library.hpp"
#include "platform/fdio.hpp"
#include "platform/os_error.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace tavro::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Where curl believes a named host lives. Never contacted: on_open_socket opens
// every connection itself (with its own resolution), so curl's resolver and its
// connect timer stay out of the way. TEST-NET-1, reserved for documentation.
constexpr std::string_view PLACEHOLDER_ADDRESS = "192.0.2.1";
constexpr std::string_view HEAD_END = "\r\n\r\n";

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct AddrInfoDeleter {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// libcurl's own buffers hold what it received, the reply with a password in
// it included, and it frees them without clearing them. Its memory goes
// through these functions, which overwrite every block before it is given
// back (the size the allocator knows for the block, which covers what was
// asked for).
void wiping_free(void* p) noexcept
{
    if (p == nullptr)
        return;
    secure_wipe(p, ::malloc_usable_size(p));
    std::free(p);
}

void* wiping_malloc(std::size_t n) noexcept
{
    return std::malloc(n);
}

void* wiping_calloc(std::size_t count, std::size_t n) noexcept
{
    return std::calloc(count, n);
}

// Moves to a new block itself, so that the old one is wiped too.
void* wiping_realloc(void* p, std::size_t n) noexcept
{
    if (p == nullptr)
        return std::malloc(n);
    void* grown = std::malloc(n == 0 ? 1 : n);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, p, std::min(n, ::malloc_usable_size(p)));
    wiping_free(p);
    return grown;
}

char* wiping_strdup(const char* text) noexcept
{
    std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc, wiping_strdup,
                             wiping_calloc);
    });
}

// OpenSSL keeps the decrypted reply in its record buffer until the next
// record overwrites it; with this option it clears the buffer once the data
// is handed on. libssl is already loaded with libcurl when this runs.
constexpr std::uint64_t CLEANSE_PLAINTEXT_OPTION = SSL_OP_CLEANSE_PLAINTEXT;

extern "C" CURLcode on_ssl_context(CURL*, void* ssl_context, void*) noexcept
{
    static lazy::LazyLibrary libssl("libssl.so.3");
    static auto set_options = libssl.symbol<std::uint64_t (*)(void*, std::uint64_t)>("SSL_CTX_set_options");
    if (set_options == nullptr)
        return CURLE_SSL_CERTPROBLEM;
    set_options(ssl_context, CLEANSE_PLAINTEXT_OPTION);
    return CURLE_OK;
}

bool ascii_iequal(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

std::chrono::milliseconds time_until(Clock::time_point t)
{
    return std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now());
}

// ---- Connecting: the name resolved by the system's resolver, the addresses
// tried in its order, each attempt granted half of the time still left (the
// last one all of it).

std::expected<UniqueFd, int> connect_one(const addrinfo& ai, Clock::time_point until)
{
    auto sock = connect_by(ai.ai_family, ai.ai_protocol, ai.ai_addr, ai.ai_addrlen, until);
    if (!sock)
        return sock;
    // Nothing has been sent yet, so the option counts from the first request on.
    int one = 1;
    setsockopt(sock->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sock;
}

std::string resolver_error_text(int rc)
{
    if (rc == EAI_SYSTEM)
        return last_os_error();
    return gai_strerror(rc);
}

std::expected<AddrInfoPtr, HttpFailure> resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        return std::unexpected(HttpFailure{HttpFailureKind::dns_failed,
                                           "resolve dns name '" + host + ":" + std::to_string(port) + "'",
                                           resolver_error_text(rc)});
    }
    AddrInfoPtr owned(list);
    if (!owned)
        return std::unexpected(HttpFailure{HttpFailureKind::dns_failed, "No ip address for " + host, ""});
    return owned;
}

std::expected<UniqueFd, HttpFailure> connect_tcp(const std::string& host, std::uint16_t port,
                                                 std::chrono::milliseconds limit)
{
    auto setup_end = Clock::now() + limit; // resolution counts against the limit
    auto addresses = resolve(host, port);
    if (!addresses)
        return std::unexpected(std::move(addresses.error()));
    int last_error = ETIMEDOUT;
    for (const addrinfo* ai = addresses->get(); ai != nullptr; ai = ai->ai_next) {
        auto now = Clock::now();
        if (now >= setup_end)
            break;
        auto until = ai->ai_next ? now + (setup_end - now) / 2 : setup_end;
        auto sock = connect_one(*ai, until);
        if (sock)
            return std::move(*sock);
        last_error = sock.error();
    }
    return std::unexpected(
        HttpFailure{HttpFailureKind::connection_failed, "Connect error", os_error_text(last_error)});
}

// "[::1]" -> "::1": the resolver takes IPv6 literals without brackets.
std::string lookup_name(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::string(host);
}

bool is_ip_literal(std::string_view host)
{
    if (!host.empty() && host.front() == '[')
        return true;
    in_addr v4{};
    return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1;
}

// ---- Reading the reply head. curl hands over whole lines; each is checked
// here as well, so a malformed head is named the same whatever curl tolerates.

bool is_tchar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_field_char(unsigned char c)
{
    return c == '\t' || (c >= 0x20 && c != 0x7f);
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// "HTTP/1.x SSS[ reason]" -> SSS, or nothing.
std::optional<int> parse_status_line(std::string_view line)
{
    constexpr std::string_view prefix = "HTTP/1.";
    if (line.size() < 12 || line.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    auto d = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    if (!d(7) || line[8] != ' ' || !d(9) || !d(10) || !d(11))
        return std::nullopt;
    if (line.size() > 12 && line[12] != ' ')
        return std::nullopt;
    if (!std::ranges::all_of(line.substr(12), [](unsigned char c) { return is_field_char(c); }))
        return std::nullopt;
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

std::optional<HttpHeader> parse_header_line(std::string_view line)
{
    auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return std::nullopt;
    auto name = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    if (!std::ranges::all_of(name, [](unsigned char c) { return is_tchar(c); }))
        return std::nullopt;
    if (!std::ranges::all_of(value, [](unsigned char c) { return is_field_char(c); }))
        return std::nullopt;
    return HttpHeader{std::string(name), std::string(trim_blanks(value))};
}

} // namespace

// What one exchange has seen so far; the callbacks below fill it in.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse response;
    std::string sent_tail; // the last bytes of the request head written so far
    bool head_sent = false;
    bool status_seen = false;
    bool head_done = false;
    std::optional<HttpFailure> failure; // found by a callback; wins over curl's code
};

struct HttpSession::State {
    CurlPtr curl;
    std::string roots_file{TRUSTED_ROOTS_FILE};
    char error_text[CURL_ERROR_SIZE]{};
    Transfer transfer;
};

namespace {

void start_response(Transfer& t, int status)
{
    t.response.status = status;
    t.response.headers.clear();
    t.response.body.clear();
    t.status_seen = true;
    t.head_done = false;
}

// The body's length as its head declares it, when it does in plain digits.
std::optional<std::size_t> declared_length(const HttpResponse& response)
{
    auto value = response.header("Content-Length");
    if (!value || value->empty())
        return std::nullopt;
    std::size_t length = 0;
    const char* end = value->data() + value->size();
    auto [stop, error] = std::from_chars(value->data(), end, length);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return length;
}

// The body's buffer is had in one piece where its length is known: grown step
// by step, a reply of megabytes would be copied (and wiped) again and again.
// Only a hint; the body is still read as its framing says, up to the limit.
void reserve_body(Transfer& t)
{
    auto length = declared_length(t.response);
    if (length && *length <= t.request->max_body_bytes)
        t.response.body.reserve(*length);
}

// A blank line ends a head; an interim (1xx) head is followed by the real one.
void end_head(Transfer& t)
{
    if (t.response.status >= 100 && t.response.status < 200) {
        t.status_seen = false;
        return;
    }
    t.head_done = true;
    reserve_body(t);
}

std::size_t on_header_line(Transfer& t, std::string_view line)
{
    auto full = line.size();
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n")
        line.remove_suffix(2);
    else if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!t.status_seen) {
        auto status = parse_status_line(line);
        if (!status) {
            t.failure = HttpFailure{HttpFailureKind::bad_status, "invalid HTTP status line", ""};
            return 0;
        }
        start_response(t, *status);
    } else if (line.empty()) {
        end_head(t);
    } else if (auto header = parse_header_line(line)) {
        t.response.headers.push_back(std::move(*header));
    } else {
        t.failure = HttpFailure{HttpFailureKind::bad_header, "invalid HTTP header parsed", ""};
        return 0;
    }
    return full;
}

// The callbacks below are called from inside libcurl, a C library: an
// exception must not unwind through it, so each one catches everything and
// turns it into a failure that ends the transfer.
HttpFailure out_of_memory()
{
    return {HttpFailureKind::network_error, "out of memory", ""};
}

extern "C" std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        return on_header_line(t, std::string_view(data, size * count));
    } catch (...) {
        t.failure = out_of_memory();
        return 0;
    }
}

// A reply that goes on past the limit is cut off there (returning less than
// was handed in makes curl end the transfer), so a server cannot make the
// process grow without end.
std::size_t append_body(Transfer& t, std::string_view data)
{
    SecretString& body = t.response.body;
    if (data.size() > t.request->max_body_bytes - body.size()) {
        t.response.body_too_large = true;
        body.clear();
        return 0;
    }
    body.append(data);
    return data.size();
}

extern "C" std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        return append_body(t, std::string_view(data, size * count));
    } catch (...) {
        t.response.body.clear(); // read as a body that could not be read to its end
        return 0;
    }
}

// curl reports each piece of the head once it has been written to the socket,
// so this tells whether the whole head has gone out.
extern "C" int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) noexcept
{
    if (type != CURLINFO_HEADER_OUT)
        return 0;
    auto& t = *static_cast<Transfer*>(user);
    // Only the last bytes are kept, so this never needs more room than it has.
    std::string_view tail(data, size);
    if (tail.size() > HEAD_END.size())
        tail.remove_prefix(tail.size() - HEAD_END.size());
    const std::size_t keep = std::min(t.sent_tail.size(), HEAD_END.size() - tail.size());
    t.sent_tail.erase(0, t.sent_tail.size() - keep);
    t.sent_tail.append(tail);
    if (t.sent_tail == HEAD_END)
        t.head_sent = true;
    return 0;
}

// Called whenever curl needs a new connection. curl sends a request again on a
// fresh connection when a reused one dies; that is right when the head could not
// be written, but a POST whose head has gone out may already have been acted on.
curl_socket_t open_socket(Transfer& t)
{
    if (t.head_sent) {
        t.failure =
            HttpFailure{HttpFailureKind::network_error, "connection closed before message completed", ""};
        return CURL_SOCKET_BAD;
    }
    const HttpRequest& r = *t.request;
    auto sock = connect_tcp(lookup_name(r.host), r.port, r.connect_timeout);
    if (!sock) {
        t.failure = std::move(sock.error());
        return CURL_SOCKET_BAD;
    }
    return sock->release();
}

extern "C" curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr*) noexcept
{
    auto& t = *static_cast<Transfer*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;
    try {
        return open_socket(t);
    } catch (...) {
        t.failure = out_of_memory();
        return CURL_SOCKET_BAD;
    }
}

extern "C" int on_socket_options(void*, curl_socket_t, curlsocktype) noexcept
{
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

// The settings that hold for every exchange of the session.
void set_fixed_options(HttpSession::State& s)
{
    CURL* c = s.curl.get();
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.error_text);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s.transfer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L); // feeds on_debug only; nothing is printed
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &s.transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &s.transfer);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &s.transfer);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, on_socket_options);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // proxy variables of the environment are not read
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 0L);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, IDLE_CONNECTIONS_MAX);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
}

SlistPtr make_list(const std::vector<std::string>& lines)
{
    SlistPtr list;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr)
            throw std::bad_alloc();
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

// Our own header list carries every header curl would otherwise add itself
// (Host, User-Agent, Accept, Content-Type, Content-Length), so curl adds none;
// "Expect:" stops it from asking for 100-continue on larger bodies.
SlistPtr header_list(const HttpRequest& r)
{
    auto lines = r.header_lines;
    lines.emplace_back("Expect:");
    return make_list(lines);
}

SlistPtr resolve_pin(const HttpRequest& r)
{
    if (is_ip_literal(r.host))
        return {};
    return make_list({r.host + ":" + std::to_string(r.port) + ":" + std::string(PLACEHOLDER_ADDRESS)});
}

void set_request_options(HttpSession::State& s, const HttpRequest& r, const curl_slist* headers,
                         const curl_slist* pin, long time_left_ms)
{
    CURL* c = s.curl.get();
    std::string origin = r.scheme + "://" + r.host + ":" + std::to_string(r.port) + "/";
    curl_easy_setopt(c, CURLOPT_URL, origin.c_str());
    curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, r.target.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_RESOLVE, pin);
    curl_easy_setopt(c, CURLOPT_CAINFO, s.roots_file.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, time_left_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    if (r.method == HttpMethod::post) {
        std::string_view body = r.body.value_or(std::string_view{""});
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
}

HttpFailure timeout_failure(const Transfer& t, std::string curl_text)
{
    if (t.head_sent)
        return {HttpFailureKind::network_error, "timed out reading response", ""};
    return {HttpFailureKind::network_error, std::move(curl_text), ""};
}

// Names a failure that no callback has named already.
HttpFailure failure_from_curl(const Transfer& t, CURLcode code, const char* error_text)
{
    std::string summary = curl_easy_strerror(code);
    std::string detail = error_text[0] != '\0' ? error_text : summary;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return timeout_failure(t, detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        if (t.head_sent)
            return {t.status_seen ? HttpFailureKind::bad_header : HttpFailureKind::bad_status, detail, ""};
        return {HttpFailureKind::network_error, summary, detail == summary ? "" : detail};
    case CURLE_URL_MALFORMAT:
        return {HttpFailureKind::bad_url, detail, ""};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {HttpFailureKind::dns_failed, detail, ""};
    case CURLE_COULDNT_CONNECT:
        return {HttpFailureKind::connection_failed, "Connect error", detail};
    default:
        return {HttpFailureKind::network_error, summary, detail == summary ? "" : detail};
    }
}

HttpResult finish(Transfer& t, CURLcode code, const char* error_text)
{
    if (code == CURLE_OK && t.head_done) {
        t.response.body_complete = true;
        return std::move(t.response);
    }
    if (t.head_done) // the head arrived; only the body failed
        return std::move(t.response);
    if (t.failure)
        return std::unexpected(std::move(*t.failure));
    if (code == CURLE_OK)
        return std::unexpected(HttpFailure{HttpFailureKind::network_error, "incomplete reply head", ""});
    return std::unexpected(failure_from_curl(t, code, error_text));
}

} // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const
{
    for (const auto& h : headers) {
        if (ascii_iequal(h.name, name))
            return h.value;
    }
    return std::nullopt;
}

HttpSession::HttpSession() : state_(std::make_unique<State>())
{
    init_curl_once();
    state_->curl.reset(curl_easy_init());
    if (state_->curl)
        set_fixed_options(*state_);
}

HttpSession::~HttpSession() = default;

void HttpSession::replace_trusted_roots_for_testing(std::string pem_file)
{
    state_->roots_file = std::move(pem_file);
}

HttpResult HttpSession::exchange(const HttpRequest& request)
{
    State& s = *state_;
    if (!s.curl)
        return std::unexpected(HttpFailure{HttpFailureKind::network_error, "HTTP client unavailable", ""});
    auto left = time_until(request.deadline).count();
    if (left <= 0)
        return std::unexpected(HttpFailure{HttpFailureKind::network_error, "operation timed out", ""});
    s.transfer = Transfer{};
    s.transfer.request = &request;
    s.error_text[0] = '\0';
    SlistPtr headers = header_list(request);
    SlistPtr pin = resolve_pin(request);
    set_request_options(s, request, headers.get(), pin.get(), static_cast<long>(left));
    CURLcode code = curl_easy_perform(s.curl.get());
    // The lists die with this call; curl must not keep pointers to them.
    curl_easy_setopt(s.curl.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(s.curl.get(), CURLOPT_RESOLVE, nullptr);
    HttpResult result = finish(s.transfer, code, s.error_text);
    s.transfer = Transfer{};
    return result;
}

} // namespace tavro::platform
