#include "app/app_state.hpp"

#include "app/dispatcher.hpp"
#include "app/task_runtime.hpp"
#include "wire/agent.hpp"

#include <string_view>
#include <utility>

namespace tavro::app {

namespace {

constexpr std::string_view KEY_SOURCE_FILE = "file";

// A copy of the cached passphrase, taken under the lock and wiped by its owner.
std::optional<SecretString> copy_passphrase(AppState& state)
{
    return state.session.with([](Session& session) -> std::optional<SecretString> {
        if (!session.passphrase)
            return std::nullopt;
        return SecretString(session.passphrase->view());
    });
}

} // namespace

void Session::empty_cache() noexcept
{
    entries.clear();
    fetched_at.reset();
}

bool Session::cache_fresh(TimePoint now) const noexcept
{
    if (!fetched_at)
        return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - *fetched_at) < CACHE_LIFETIME;
}

AppState::AppState(NowSource now) : now_(std::move(now)) {}

std::shared_ptr<AppState> make_app_state(NowSource now)
{
    // The workers start with the application, so that a system that refuses
    // threads stops it at start-up rather than at its first list.
    (void)TaskRuntime::instance();
    return std::make_shared<AppState>(std::move(now));
}

std::shared_ptr<AppState> make_app_state() { return make_app_state(MonotonicClock::now); }

Result<Signer> app_signer(AppState& state, const Settings& settings)
{
    if (settings.key_source != KEY_SOURCE_FILE)
        return signer_from_agent(settings.agent_key);
    const std::optional<SecretString> passphrase = copy_passphrase(state);
    std::optional<std::string_view> given;
    if (passphrase)
        given = passphrase->view();
    return load_key_file(settings.key_path, given);
}

void wipe_secrets(AppState& state) noexcept
{
    state.session.with_even_if_poisoned([](Session& session) { session.passphrase.reset(); });
}

} // namespace tavro::app
