#pragma once
// The nine page commands, all of one signature. Each converts its arguments
// from the call, runs, and returns the reply; the dispatcher answers the call
// with it. Where each runs (the shell's main thread or a worker) is a column
// of the dispatcher's one table; on a worker the shell's hooks are empty.

#include "pagecommands/app_state.hpp"
#include "pagecommands/call.hpp"

#include <string_view>

namespace tavro::pagecommands {

// The JSON text of the page's null.
inline constexpr std::string_view JSON_NULL = "null";
// What generate makes when the page names no length.
inline constexpr std::size_t DEFAULT_GENERATE_LENGTH = 24;

using PageCommand = Reply (*)(AppState& state, const ShellHooks& hooks, Call& call);

Reply hide_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply unlock_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply generate_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply get_settings_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply save_settings_command(AppState& state, const ShellHooks& hooks, Call& call);

Reply list_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply copy_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply create_command(AppState& state, const ShellHooks& hooks, Call& call);
Reply key_info_command(AppState& state, const ShellHooks& hooks, Call& call);

} // namespace tavro::pagecommands
