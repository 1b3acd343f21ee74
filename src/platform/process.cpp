#include "platform/process.hpp"

#include "platform/os_error.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::platform {

namespace {
constexpr const char* NULL_DEVICE = "/dev/null";
constexpr int LAST_STD_FD = STDERR_FILENO;
} // namespace

Status open_missing_std_streams()
{
    // Not close-on-exec: it may become a standard stream, which children share.
    int null_fd = ::open(NULL_DEVICE, O_RDWR);
    if (null_fd < 0)
        return fail(last_os_error());
    // open takes the lowest free number, so every one below it is open.
    for (int fd = null_fd + 1; fd <= LAST_STD_FD; ++fd) {
        if (::fcntl(fd, F_GETFL) == -1 && errno == EBADF && ::dup2(null_fd, fd) < 0) {
            int err = errno;
            ::close(null_fd);
            return fail(os_error_text(err));
        }
    }
    if (null_fd > LAST_STD_FD)
        ::close(null_fd);
    return {};
}

Status disable_core_dumps()
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        return fail(last_os_error());
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return fail(last_os_error());
    return {};
}

void release_free_memory() noexcept
{
    ::malloc_trim(0);
}

} // namespace tavro::platform
