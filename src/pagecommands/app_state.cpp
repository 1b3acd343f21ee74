#include "pagecommands/app_state.hpp"

#include "identity/open_identity.hpp"
#include "pagecommands/dispatcher.hpp"
#include "pagecommands/task_runtime.hpp"

#include <string_view>
#include <utility>

namespace tavro::pagecommands {

namespace {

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

std::shared_ptr<AppState> make_app_state()
{
    return make_app_state(MonotonicClock::now);
}

Result<identity::Signer> app_signer(AppState& state, const config::Settings& settings)
{
    // The tray never asks: a key that needs a passphrase is unlocked first.
    return identity::open_identity(settings,
                                   {.known = [&state] { return copy_passphrase(state); }, .ask = {}});
}

void wipe_secrets(AppState& state) noexcept
{
    state.session.with_even_if_poisoned([](Session& session) { session.passphrase.reset(); });
}

} // namespace tavro::pagecommands
