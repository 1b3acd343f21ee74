#pragma once
// Exit codes that more than one part of the program ends with.

namespace tavro {

// The tray application could not start: the executable when it cannot load
// the tray library, the tray library when start-up fails. Tests and scripts
// tell this apart from a second start that handed over (0).
inline constexpr int EXIT_START_FAILED = 101;

} // namespace tavro
