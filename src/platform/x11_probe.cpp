/*
 * Tells whether the X server behind a display name answers at all within a time limit.
 * parse_display splits the name into a local display number or a TCP host and number.
 * connect_local or connect_tcp then opens a stream under one deadline shared by every step.
 * probe_x_server sends a set-up request and waits for one byte of answer. Only a timeout on that
 * read fails: an unknown name form, a refused connection or a failed write still yields a possibly
 * empty fd, so XOpenDisplay can report the fault itself.
 */
#include "platform/x11_probe.hpp"

#include "platform/fdio.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The TCP port is this base plus the display number, so "h:2" is tried on port 6002.
constexpr int X_TCP_PORT_BASE = 6000;
// The socket name is this prefix plus the display number, so display 0 gives "/tmp/.X11-unix/X0".
constexpr std::string_view X_SOCKET_DIR = "/tmp/.X11-unix/X";
// A connection set-up without authorisation (byte order 'l', protocol 11.0):
// the server answers it with Success, Failed or Authenticate, which is all
// that is asked here.
constexpr std::array<unsigned char, 12> SETUP_REQUEST = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct DisplayAddress {
    bool local = false;  // a Unix-domain socket on this machine
    std::string host;    // for TCP
    unsigned number = 0; // the display number
};

// [protocol/][host]:display[.screen], as Xlib reads it; none for forms this
// probe does not know (DECnet "host::0", a socket path), which XOpenDisplay
// is then left to handle.
std::optional<DisplayAddress> parse_display(std::string_view name)
{
    std::string_view protocol;
    if (!name.empty() && name.front() == '/')
        return std::nullopt;
    // The last colon separates the display, so an IPv6 host such as "[::1]:0" keeps its own
    // colons; a colon with another colon just before it is the DECnet form.
    auto colon = name.rfind(':');
    if (colon == std::string_view::npos || (colon > 0 && name[colon - 1] == ':'))
        return std::nullopt;
    auto slash = name.find('/');
    // A slash before the colon marks a protocol prefix; colon is moved back to index the shortened
    // name, e.g. "tcp/h:1" becomes "h:1" with colon 1.
    if (slash != std::string_view::npos && slash < colon) {
        protocol = name.substr(0, slash);
        name.remove_prefix(slash + 1);
        colon -= slash + 1;
    }
    DisplayAddress a;
    a.host = std::string(name.substr(0, colon));
    std::string_view digits = name.substr(colon + 1);
    // The screen suffix is dropped: "h:10.1" gives the digits "10".
    digits = digits.substr(0, digits.find('.'));
    // Only one to five decimal digits pass, so the conversion below cannot throw.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    a.number = static_cast<unsigned>(std::stoul(std::string(digits)));
    // An empty host or "unix" means this machine, as in ":0" or "unix:0".
    a.local = protocol == "unix" || a.host.empty() || a.host == "unix";
    // Brackets around an IPv6 literal are removed for getaddrinfo: "[::1]" becomes "::1".
    if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']')
        a.host = a.host.substr(1, a.host.size() - 2);
    return a;
}

std::optional<UniqueFd> connect_local(unsigned number, Clock::time_point deadline)
{
    const std::string path = std::string(X_SOCKET_DIR) + std::to_string(number);
    // The abstract name goes first: sun_path starts with a NUL byte and the length counts no
    // trailing NUL, so for the 17 characters of "/tmp/.X11-unix/X0" it is the offset plus 18; then
    // the file system path plus 17.
    for (bool abstract : {true, false}) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        if (auto fd = connect_by(AF_UNIX, 0, reinterpret_cast<const sockaddr*>(&addr), len, deadline))
            return std::move(*fd);
    }
    return std::nullopt;
}

std::optional<UniqueFd> connect_tcp(const std::string& host, unsigned number, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A name that does not resolve is treated like a refused connection.
    if (::getaddrinfo(host.c_str(), std::to_string(X_TCP_PORT_BASE + number).c_str(), &hints, &list) != 0)
        return std::nullopt;
    std::optional<UniqueFd> fd;
    // Each resolved address is tried in turn under the same deadline until one connects; the list
    // is freed once the loop ends.
    for (const addrinfo* ai = list; ai != nullptr && !fd; ai = ai->ai_next) {
        if (auto connected = connect_by(ai->ai_family, 0, ai->ai_addr, ai->ai_addrlen, deadline))
            fd = std::move(*connected);
    }
    ::freeaddrinfo(list);
    return fd;
}

} // namespace

Result<UniqueFd> probe_x_server(std::string_view display_name, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    auto address = parse_display(display_name);
    if (!address)
        return UniqueFd();
    auto fd = address->local ? connect_local(address->number, deadline)
                             : connect_tcp(address->host, address->number, deadline);
    if (!fd)
        return UniqueFd(); // nobody took the connection: XOpenDisplay says so itself
    // When the set-up cannot be sent, the connection is still returned and XOpenDisplay finds the
    // fault.
    if (!send_all_by(fd->get(), std::as_bytes(std::span(SETUP_REQUEST)), deadline))
        return std::move(*fd);
    std::array<std::byte, 1> first{};
    // Only the first byte is read: any answer, whatever it says, shows the server is alive.
    auto answer = read_exact_by(fd->get(), first, deadline);
    // Only a timed-out read fails; a read error or closed socket returns the fd.
    if (!answer && answer.error().timed_out)
        return fail(x_server_silent_text(display_name, limit));
    return std::move(*fd);
}

std::string x_server_silent_text(std::string_view display_name, std::chrono::milliseconds limit)
{
    // Rounded up, so a 1500 ms limit reads as "2 s".
    auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return "de X-server (" + std::string(display_name) + ") antwoordt niet binnen " +
           std::to_string(seconds) + " s.";
}

} // namespace tavro::platform
