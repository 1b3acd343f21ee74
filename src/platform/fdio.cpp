#include "platform/fdio.hpp"

#include "platform/os_error.hpp"

#include <unistd.h>

#include <cerrno>

namespace tavro::platform {

Status write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error());
        }
        if (n == 0)
            return fail("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status read_exact(int fd, std::span<std::byte> buf)
{
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error());
        }
        if (n == 0)
            return fail("failed to fill whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept
{
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace tavro::platform
