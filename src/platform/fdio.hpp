#pragma once
#include "common/result.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace tavro::platform {

// The input-output layer's own text for a text file or stream that is not UTF-8.
inline constexpr std::string_view NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

// Writes every byte, continuing after partial writes and retrying interrupted
// ones; the error is the system's text or "failed to write whole buffer".
[[nodiscard]] Status write_all(int fd, std::string_view bytes);

using Deadline = std::chrono::steady_clock::time_point;

// A failure of a bounded exchange: the deadline passed, or the system's text.
struct IoFailure {
    bool timed_out = false;
    std::string text;
};

// Writes every byte to a socket, continuing after partial writes; a peer that
// has hung up is an error (EPIPE), not a SIGPIPE that would end the process.
// Given up when the deadline passes before every byte is out.
[[nodiscard]] std::expected<void, IoFailure> send_all_by(int fd, std::span<const std::byte> bytes,
                                                         Deadline deadline);
// Reads exactly buf.size() bytes ("failed to fill whole buffer" when the
// stream ends first), given up when the deadline passes before every byte is
// in: a peer that stops answering, or answers a byte at a time, cannot hold
// the caller past it.
[[nodiscard]] std::expected<void, IoFailure> read_exact_by(int fd, std::span<std::byte> buf,
                                                           Deadline deadline);

// Closes the descriptor on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release()
    {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A stream socket (non-blocking, close-on-exec) connected to addr before the
// deadline. The error is the errno of the failure, ETIMEDOUT when the deadline
// passed first; a signal during the wait does not end it.
[[nodiscard]] std::expected<UniqueFd, int> connect_by(int family, int protocol, const sockaddr* addr,
                                                      socklen_t len, Deadline deadline);

} // namespace tavro::platform
