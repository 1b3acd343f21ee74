#include "platform/unix_socket.hpp"

#include "platform/os_error.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::platform {

namespace {

// The address for path, or the errno that explains why there is none.
int fill_address(std::string_view path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.find('\0') != std::string_view::npos)
        return EINVAL;
    // sun_path keeps a terminating NUL, so the path must be shorter than it.
    if (path.size() >= sizeof addr.sun_path)
        return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return 0;
}

} // namespace

Result<UniqueFd> connect_unix_socket(std::string_view path)
{
    sockaddr_un addr;
    if (int err = fill_address(path, addr); err != 0)
        return fail(os_error_text(err));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(last_os_error());
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A connect interrupted while the listener's backlog was full may
        // have completed meanwhile; a retry then reports EISCONN.
        if (errno == EISCONN)
            break;
        if (errno != EINTR)
            return fail(last_os_error());
    }
    return fd;
}

} // namespace tavro::platform
