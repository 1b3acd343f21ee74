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

// Hands the heap's free pages back to the system. malloc keeps what a large
// reply or a parsed list of thousands of entries once took, and a tray
// application that runs all day should not carry the peak of its largest
// list for ever.
void release_free_memory() noexcept;

} // namespace tavro::platform
