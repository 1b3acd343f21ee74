/*
 * Fills the buffer by looping over getrandom, which may return fewer bytes than asked, and retries
 * a call that a signal interrupted.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <string>

namespace tavro::platform {

Status fill_random(std::span<std::uint8_t> buf)
{
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::getrandom(buf.data() + done, buf.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("OS Error: " + std::to_string(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace tavro::platform
