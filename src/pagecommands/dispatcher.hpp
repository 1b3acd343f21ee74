#pragma once
// The page command dispatcher: the nine commands of the page and the state
// that the tray application keeps between them.

#include "api/vault.hpp"
#include "pagecommands/call.hpp"

#include <chrono>
#include <memory>

namespace tavro::pagecommands {

class AppState;

// The state in its initial value: no clipboard, no cached list, no passphrase.
std::shared_ptr<AppState> make_app_state();

// Dispatches one call on the main thread. True when handled: answered here (a
// synchronous command) or moved into a task that answers when it ends. False
// for a name that is not one of the nine: the call is left untouched and
// unanswered, and the shell answers it with unknown_command_text.
bool invoke_handler(const std::shared_ptr<AppState>& state, const ShellHooks& hooks, Call& call);

// Waits until the page commands that write and are under way (a create sent
// or queued) have ended, for no longer than limit: by default as long as such
// a call may last by the transport's own time limits. Reads (list, copy) are
// not waited for. The shell calls it when the application quits, from the
// main thread, which runs no page command meanwhile; true when none is left.
bool finish_writes(AppState& state, std::chrono::steady_clock::duration limit = api::LONGEST_CALL);

// Wipes the cached passphrase; the shell calls it when the application quits.
void wipe_secrets(AppState& state) noexcept;

} // namespace tavro::pagecommands
