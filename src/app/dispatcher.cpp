#include "app/dispatcher.hpp"

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/task_runtime.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace tavro::app {

namespace {

using SyncCommand = Reply (*)(AppState&, const ShellHooks&, Call&);
using AsyncCommand = Reply (*)(AppState&, Call&);

constexpr std::array<std::pair<std::string_view, SyncCommand>, 5> SYNC_COMMANDS = {{
    {"hide", [](AppState&, const ShellHooks& hooks, Call&) { return hide_command(hooks); }},
    {"unlock", [](AppState& state, const ShellHooks&, Call& call) { return unlock_command(state, call); }},
    {"generate", [](AppState&, const ShellHooks&, Call& call) { return generate_command(call); }},
    {"get_settings", [](AppState&, const ShellHooks&, Call&) { return get_settings_command(); }},
    {"save_settings",
     [](AppState& state, const ShellHooks&, Call& call) { return save_settings_command(state, call); }},
}};

constexpr std::array<std::pair<std::string_view, AsyncCommand>, 4> ASYNC_COMMANDS = {{
    {"list", list_command},
    {"copy", copy_command},
    {"create", create_command},
    {"key_info", [](AppState& state, Call&) { return key_info_command(state); }},
}};

// Exact, case-sensitive comparison of the whole name.
template <class Command, std::size_t N>
Command find_command(const std::array<std::pair<std::string_view, Command>, N>& table, std::string_view name)
{
    for (const auto& [known, command] : table)
        if (known == name)
            return command;
    return nullptr;
}

// On the main thread a fault (a poisoned session, memory exhausted) ends the
// program: noexcept turns any exception into std::terminate before it can
// unwind through the shell's event loop.
void run_sync(SyncCommand command, AppState& state, const ShellHooks& hooks, Call& call) noexcept
{
    call.answer(command(state, hooks, call));
}

// The task owns the call and a reference to the state; nothing waits for it.
void spawn_async(AsyncCommand command, const std::shared_ptr<AppState>& state, Call& call)
{
    TaskRuntime::instance().spawn([command, state, owned = std::move(call)]() mutable {
        Reply reply = command(*state, owned);
        owned.answer(std::move(reply));
    });
}

} // namespace

bool invoke_handler(const std::shared_ptr<AppState>& state, const ShellHooks& hooks, Call& call)
{
    keep_libcrypto_through_exit();
    if (SyncCommand command = find_command(SYNC_COMMANDS, call.command())) {
        run_sync(command, *state, hooks, call);
        return true;
    }
    if (AsyncCommand command = find_command(ASYNC_COMMANDS, call.command())) {
        spawn_async(command, state, call);
        return true;
    }
    return false;
}

bool invoke_handler_call_once(const std::shared_ptr<AppState>& state, const ShellHooks& hooks, Call& call)
{
    return invoke_handler(state, hooks, call);
}

} // namespace tavro::app
