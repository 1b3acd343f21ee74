#pragma once
// The tray application's state between page commands: the shared clipboard
// (created by the first copy and kept) and the session with the cached entry
// list and the passphrase that unlock accepted. The two live behind mutexes of
// their own that no code path holds together.

#include "api/entries.hpp"
#include "clipboard/clipboard.hpp"
#include "common/poisonable.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"
#include "config/settings.hpp"
#include "identity/signer.hpp"
#include "pagecommands/writes_under_way.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::pagecommands {

using MonotonicClock = std::chrono::steady_clock;
using TimePoint = MonotonicClock::time_point;
// Where the state reads the monotonic clock; tests put a clock of their own here.
using NowSource = std::function<TimePoint()>;

// A cached list is served while fewer than this many whole seconds have passed.
inline constexpr std::chrono::seconds CACHE_LIFETIME{60};

struct Session {
    std::vector<api::EntryMeta> entries; // the list last stored by list
    // Last accepted by unlock; only ever handed to the key file reader.
    std::optional<SecretString> passphrase;
    std::optional<TimePoint> fetched_at; // when entries was stored

    // Forgets the list; the passphrase stays.
    void empty_cache() noexcept;
    bool cache_fresh(TimePoint now) const noexcept;
};

class AppState {
public:
    explicit AppState(NowSource now);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    TimePoint now() const { return now_(); }

    // A command that finds the lock of either member poisoned ends there,
    // with no reply of its own (PoisonedLock; the shell's fallback answers
    // the page). Their critical sections only read, copy, move or clear data,
    // so in correct operation neither is ever poisoned.

    // Null until the first copy that fetched its entry; then kept for good.
    Poisonable<std::shared_ptr<tavro::clipboard::SharedClipboard>> clipboard;
    Poisonable<Session> session;
    // The writing commands under way, which quitting waits for.
    WritesUnderWay writes;

private:
    NowSource now_;
};

// The state on a clock of the caller's choosing (make_app_state uses the
// monotonic clock itself).
std::shared_ptr<AppState> make_app_state(NowSource now);

// The identity of one command: the key file, opened with a copy of the cached
// passphrase, when the settings name a key file; otherwise the agent's key.
[[nodiscard]] Result<identity::Signer> app_signer(AppState& state, const config::Settings& settings);

} // namespace tavro::pagecommands
