/*
 * Byte-level input and output on descriptors. write_all loops over plain writes with no time
 * limit. send_all_by, read_exact_by and connect_by work on non-blocking sockets and call
 * wait_ready before each system call, so one deadline bounds the whole exchange rather than each
 * step. Failures come back as an IoFailure, whose flag separates a passed deadline from the
 * system's text, or as a bare errno from connect_by. UniqueFd owns the socket connect_by makes and
 * closes it on every early return.
 */
#include "platform/fdio.hpp"

#include "platform/os_error.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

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
        // A write that accepts nothing for a non-empty request would loop forever, so it ends as
        // an error instead.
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

namespace {

// Waits until fd is ready for events; false once the deadline has passed. A
// poll cut short by a signal is made again with the time still left. The
// error is the errno.
std::expected<bool, int> wait_ready(int fd, short events, Deadline deadline)
{
    for (;;) {
        // The time left is rounded up, so 300 microseconds left becomes 1 ms and poll waits once
        // more instead of the deadline counting as passed early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        // poll takes milliseconds as an int, so a longer wait is cut to INT_MAX and the loop polls
        // again afterwards.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        // A positive count also covers error and hang-up events; the read, send or getsockopt that
        // follows reports them. A zero return loops round and then finds no time left.
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return std::unexpected(errno);
    }
}

std::unexpected<IoFailure> io_failure(std::string text)
{
    return std::unexpected(IoFailure{false, std::move(text)});
}

std::unexpected<IoFailure> timed_out()
{
    return std::unexpected(IoFailure{true, ""});
}

} // namespace

std::expected<void, IoFailure> send_all_by(int fd, std::span<const std::byte> bytes, Deadline deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto ready = wait_ready(fd, POLLOUT, deadline);
        if (!ready)
            return io_failure(os_error_text(ready.error()));
        if (!*ready)
            return timed_out();
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN can still follow a POLLOUT when the socket buffer fills again; the loop then goes
        // back to waiting under the same deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return io_failure(last_os_error());
        if (n == 0)
            return io_failure("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, IoFailure> read_exact_by(int fd, std::span<std::byte> buf, Deadline deadline)
{
    std::size_t done = 0;
    while (done < buf.size()) {
        auto ready = wait_ready(fd, POLLIN, deadline);
        if (!ready)
            return io_failure(os_error_text(ready.error()));
        if (!*ready)
            return timed_out();
        // Readable: this read returns at once, with data or the end.
        ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return io_failure(last_os_error());
        // The stream ended before the buffer was full, for example a peer that closed after 3 of 8
        // bytes.
        if (n == 0)
            return io_failure("failed to fill whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<UniqueFd, int> connect_by(int family, int protocol, const sockaddr* addr, socklen_t len,
                                        Deadline deadline)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
    if (!fd)
        return std::unexpected(errno);
    if (::connect(fd.get(), addr, len) == 0)
        return fd;
    if (errno != EINPROGRESS)
        return std::unexpected(errno);
    // Writability marks the end of the connect attempt, whether it succeeded or failed; SO_ERROR
    // then tells which, for example ECONNREFUSED.
    auto ready = wait_ready(fd.get(), POLLOUT, deadline);
    if (!ready)
        return std::unexpected(ready.error());
    if (!*ready)
        return std::unexpected(ETIMEDOUT);
    int error = 0;
    socklen_t error_len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &error_len) != 0)
        return std::unexpected(errno);
    if (error != 0)
        return std::unexpected(error);
    return fd;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept
{
    // Without this check, a self-move would close the descriptor and then keep its number.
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
