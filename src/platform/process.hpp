#pragma once
// Start-up steps of the process, taken before anything else runs, as
// OpenSSH's programs take them.

#include "common/result.hpp"

namespace tavro::platform {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no later open (a socket, the settings file) takes its number and
// receives what is meant for a standard stream. The error is the system's text.
[[nodiscard]] Status open_missing_std_streams();

// Makes the process non-dumpable and its core file limit 0 (soft and hard):
// its memory holds key material and passwords, which must not end up in a
// core file or be read by a debugger of the same user. The error is the
// system's text.
[[nodiscard]] Status disable_core_dumps();

} // namespace tavro::platform
