#pragma once
// The page command dispatcher: the nine commands of the page and the state
// that the tray application keeps between them.

#include "app/call.hpp"

#include <memory>

namespace tavro::app {

class AppState;

// The state in its initial value: no clipboard, no cached list, no passphrase.
std::shared_ptr<AppState> make_app_state();

// Dispatches one call on the main thread. True when handled: answered here (a
// synchronous command) or moved into a task that answers when it ends. False
// for a name that is not one of the nine: the call is left untouched and
// unanswered, and the shell answers it with unknown_command_text.
bool invoke_handler(const std::shared_ptr<AppState>& state, const ShellHooks& hooks, Call& call);

// Wipes the cached passphrase; the shell calls it when the application quits.
void wipe_secrets(AppState& state) noexcept;

} // namespace tavro::app
