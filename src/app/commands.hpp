#pragma once
// The nine page commands. Each converts its arguments from the call, runs, and
// returns the reply; the dispatcher answers the call with it. The synchronous
// five run on the shell's main thread, the asynchronous four on a worker.

#include "app/app_state.hpp"
#include "app/call.hpp"

#include <string_view>

namespace tavro::app {

// The JSON text of the page's null.
inline constexpr std::string_view JSON_NULL = "null";
// What generate makes when the page names no length.
inline constexpr std::size_t DEFAULT_GENERATE_LENGTH = 24;

Reply hide_command(const ShellHooks& hooks);
Reply unlock_command(AppState& state, Call& call);
Reply generate_command(Call& call);
Reply get_settings_command();
Reply save_settings_command(AppState& state, Call& call);

Reply list_command(AppState& state, Call& call);
Reply copy_command(AppState& state, Call& call);
Reply create_command(AppState& state, Call& call);
Reply key_info_command(AppState& state);

} // namespace tavro::app
