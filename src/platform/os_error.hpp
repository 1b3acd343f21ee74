#pragma once
#include <string>

namespace tavro::platform {

// The system's text for an errno value: strerror, then " (os error N)".
std::string os_error_text(int err);

// os_error_text(errno), read at the call.
std::string last_os_error();

} // namespace tavro::platform
