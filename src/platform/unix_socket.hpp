#pragma once
// A blocking stream connection to a Unix-domain socket (the ssh-agent's).

#include "common/result.hpp"
#include "platform/fdio.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace tavro::platform {

// Connects to the socket at path. The descriptor is close-on-exec, so no
// child process inherits the connection. The error is the system's text.
[[nodiscard]] Result<UniqueFd> connect_unix_socket(std::string_view path);

} // namespace tavro::platform
