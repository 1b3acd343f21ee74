// Placeholder until the commands are built: every name is unknown.
#include "app/dispatcher.hpp"

namespace tavro::app {

class AppState {};

std::shared_ptr<AppState> make_app_state() { return std::make_shared<AppState>(); }

bool invoke_handler(const std::shared_ptr<AppState>&, const ShellHooks&, Call&) { return false; }

bool invoke_handler_call_once(const std::shared_ptr<AppState>& state, const ShellHooks& hooks, Call& call)
{
    return invoke_handler(state, hooks, call);
}

void wipe_secrets(AppState&) noexcept {}

} // namespace tavro::app
