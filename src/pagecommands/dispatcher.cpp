#include "pagecommands/dispatcher.hpp"

#include "pagecommands/app_state.hpp"
#include "pagecommands/commands.hpp"
#include "pagecommands/task_runtime.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace tavro::pagecommands {

namespace {

// Where a command runs. On the main thread it may use the shell's hooks and
// must be quick; on a worker it may block (network, agent, clipboard) and
// must not touch the shell.
enum class Runs { main_thread, worker };

// Whether the command stores something the user made, which quitting must
// not cut off. A write on the main thread (save_settings) has always ended
// before the loop can deliver the quit; one on a worker is counted.
enum class Writes { no, yes };

struct PageCommandEntry {
    std::string_view name;
    Runs runs;
    Writes writes;
    PageCommand command;
};

constexpr std::array<PageCommandEntry, 9> PAGE_COMMANDS = {{
    {"hide", Runs::main_thread, Writes::no, hide_command},
    {"unlock", Runs::main_thread, Writes::no, unlock_command},
    {"generate", Runs::main_thread, Writes::no, generate_command},
    {"get_settings", Runs::main_thread, Writes::no, get_settings_command},
    {"save_settings", Runs::main_thread, Writes::yes, save_settings_command},
    {"list", Runs::worker, Writes::no, list_command},
    {"copy", Runs::worker, Writes::no, copy_command},
    {"create", Runs::worker, Writes::yes, create_command},
    {"key_info", Runs::worker, Writes::no, key_info_command},
}};

// Exact, case-sensitive comparison of the whole name.
const PageCommandEntry* find_page_command(std::string_view name)
{
    for (const PageCommandEntry& entry : PAGE_COMMANDS)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// On the main thread a fault (a poisoned session, memory exhausted) ends the
// program: noexcept turns any exception into std::terminate before it can
// unwind through the shell's event loop.
void run_on_main_thread(PageCommand command, AppState& state, const ShellHooks& hooks, Call& call) noexcept
{
    call.answer(command(state, hooks, call));
}

// The task owns the call and a reference to the state; nothing waits for it
// but quitting, for a write, which the task's mark counts until the task is
// gone. The shell's hooks stay behind: they are for the main thread only.
void spawn_on_worker(PageCommand command, Writes writes, const std::shared_ptr<AppState>& state, Call& call)
{
    std::optional<WritesUnderWay::Mark> mark;
    if (writes == Writes::yes)
        mark.emplace(state->writes.begin());
    TaskRuntime::instance().spawn(
        [command, state, owned = std::move(call), mark = std::move(mark)]() mutable {
            static const ShellHooks NO_HOOKS;
            Reply reply = command(*state, NO_HOOKS, owned);
            owned.answer(std::move(reply));
        });
}

} // namespace

bool invoke_handler(const std::shared_ptr<AppState>& state, const ShellHooks& hooks, Call& call)
{
    keep_libcrypto_through_exit();
    const PageCommandEntry* entry = find_page_command(call.command());
    if (entry == nullptr)
        return false;
    if (entry->runs == Runs::main_thread)
        run_on_main_thread(entry->command, *state, hooks, call);
    else
        spawn_on_worker(entry->command, entry->writes, state, call);
    return true;
}

bool finish_writes(AppState& state, std::chrono::steady_clock::duration limit)
{
    return state.writes.wait_until(std::chrono::steady_clock::now() + limit);
}

} // namespace tavro::pagecommands
