#include "platform/fdio.hpp"

#include "platform/os_error.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::platform {

namespace {

// Writes every byte through op, continuing after partial writes.
template <class Op>
Status write_loop(const char* data, std::size_t size, Op op)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = op(data + done, size - done);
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

} // namespace

Status write_all(int fd, std::string_view bytes)
{
    return write_loop(bytes.data(), bytes.size(),
                      [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

Status send_all(int fd, std::span<const std::byte> bytes)
{
    return write_loop(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                      [fd](const char* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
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
