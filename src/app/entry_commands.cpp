// The asynchronous commands: list, copy, create, key_info. Each runs on a
// worker of the task runtime; the core calls below block that worker.

#include "api/api_client.hpp"
#include "api/vault.hpp"
#include "app/arguments.hpp"
#include "app/commands.hpp"
#include "app/list_json.hpp"
#include "common/json.hpp"
#include "platform/os_error.hpp"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace tavro::app {

namespace {

// The cached list when it is fresh, copied under the lock.
std::optional<std::vector<EntryMeta>> cached_entries(AppState& state)
{
    // The time is taken once, before the lock, and the freshness test compares against that
    // moment.
    const TimePoint now = state.now();
    return state.session.with([&](Session& session) -> std::optional<std::vector<EntryMeta>> {
        if (!session.cache_fresh(now))
            return std::nullopt;
        return clone_entries(session.entries);
    });
}

// The copy is made before the lock is taken, so the lock covers only the swap and the timestamp
// that cache_fresh later tests.
void store_entries(AppState& state, const std::vector<EntryMeta>& entries)
{
    std::vector<EntryMeta> copy = clone_entries(entries);
    state.session.with([&](Session& session) {
        session.entries.swap(copy);
        session.fetched_at = state.now();
    });
}

// Settings that passed validation, and the identity they name.
struct Prepared {
    Settings settings;
    Signer signer;
};

// The settings are loaded on every call, so a save_settings takes effect on the next command.
// Validation comes first, so settings that fail it never reach app_signer.
Result<Prepared> prepare_vault_call(AppState& state)
{
    Settings settings = load_settings();
    if (auto valid = validate_settings(settings); !valid)
        return fail(std::move(valid.error()));
    auto signer = app_signer(state, settings);
    if (!signer)
        return fail(std::move(signer.error()));
    return Prepared{std::move(settings), std::move(*signer)};
}

// The search text is empty, and whatever search_entries returns for it is what list_command stores
// as the cached list.
Result<std::vector<EntryMeta>> fetch_entries(AppState& state)
{
    auto prepared = prepare_vault_call(state);
    if (!prepared)
        return fail(std::move(prepared.error()));
    ApiClient client = new_api_client(prepared->settings.server_url, prepared->signer);
    return search_entries(client, "");
}

// The application's one clipboard object, created by the first copy that gets this far.
using ClipboardHandle = std::shared_ptr<SharedClipboard>;

// The clipboard object is created lazily under the state's clipboard lock, so two copies racing
// here share one object. If new_system_clipboard fails, the slot stays empty and the next copy
// tries again.
Result<ClipboardHandle> shared_clipboard(AppState& state)
{
    return state.clipboard.with([](ClipboardHandle& slot) -> Result<ClipboardHandle> {
        if (!slot) {
            auto made = new_system_clipboard();
            if (!made)
                return fail(std::move(made.error()));
            slot = std::make_shared<SharedClipboard>(std::move(*made));
        }
        return slot;
    });
}

// The password is set while the shared lock is held. If the lock cannot be had, the copy fails
// before anything is placed.
Status place_on_clipboard(SharedClipboard& shared, std::string_view password)
{
    auto lock = shared.lock();
    if (!lock)
        return fail(std::move(lock.error()));
    return lock->clipboard().set_text(password);
}

// Starts the thread that clears the password after the delay. When no thread
// can be had, the password is taken off the clipboard at once rather than
// left there for good, and the copy fails.
Status start_clearing(const SecretString& password, std::chrono::seconds delay,
                      const std::shared_ptr<SharedClipboard>& shared)
{
    try {
        // The thread gets its own SecretString, because the entry and its password are destroyed
        // when copy_command returns. The shared_ptr keeps the clipboard alive until the detached
        // thread ends.
        std::thread(clear_clipboard_later, SecretString(password.view()), delay, shared).detach();
        return {};
    } catch (const std::system_error& e) {
        // The result is ignored because the copy is reported as failed either way.
        if (auto lock = shared->lock())
            (void)clear_if_unchanged(lock->clipboard(), password.view());
        return fail("Kopiëren mislukt: " + platform::os_error_text(e.code().value()));
    }
}

// Gives a compact object with two string members, public_key and fingerprint.
std::string key_info_json(const Signer& signer)
{
    JsonRecordWriter info;
    info.add_string("public_key", public_key_line(signer));
    info.add_string("fingerprint", key_fingerprint(signer.public_key));
    return info.compact();
}

} // namespace

Reply list_command(AppState& state, Call& call)
{
    // The force argument is checked before any cache or network work, so a bad one fails at once.
    // Setting force to true skips the cache.
    auto force = Arguments(call).boolean("force");
    if (!force)
        return fail(std::move(force.error()));
    if (!*force) {
        if (auto cached = cached_entries(state))
            return entry_list_json(*cached);
    }
    auto fetched = fetch_entries(state);
    if (!fetched)
        return fail(std::move(fetched.error()));
    // The fetched list is stored before the reply, so the next unforced list within the freshness
    // window is answered from it.
    store_entries(state, *fetched);
    return entry_list_json(*fetched);
}

Reply copy_command(AppState& state, Call& call)
{
    // The steps run in order: parse the id, fetch the entry, then touch the clipboard. A failed
    // lookup leaves the clipboard as it was.
    auto id = Arguments(call).int64("id");
    if (!id)
        return fail(std::move(id.error()));
    auto prepared = prepare_vault_call(state);
    if (!prepared)
        return fail(std::move(prepared.error()));
    // The client lives only inside this lambda, so it is destroyed before the clipboard work
    // begins.
    Result<Entry> entry = [&] {
        ApiClient client = new_api_client(prepared->settings.server_url, prepared->signer);
        return get_entry(client, *id);
    }();
    if (!entry)
        return fail(std::move(entry.error()));
    auto shared = shared_clipboard(state);
    if (!shared)
        return fail(std::move(shared.error()));
    if (auto placed = place_on_clipboard(**shared, entry->password.view()); !placed)
        return fail(std::move(placed.error()));
    const std::uint64_t seconds = prepared->settings.clear_seconds;
    if (auto started = start_clearing(entry->password, std::chrono::seconds(seconds), *shared); !started)
        return fail(std::move(started.error()));
    // The reply is the delay as text: clear_seconds 30 answers "30".
    return std::to_string(seconds);
}

Reply create_command(AppState& state, Call& call)
{
    auto entry = Arguments(call).new_entry("entry");
    // The body holding the new password is wiped right after parsing, before the error check, so
    // it is wiped whether or not parsing succeeded.
    call.wipe_body();
    if (!entry)
        return fail(std::move(entry.error()));
    auto prepared = prepare_vault_call(state);
    if (!prepared)
        return fail(std::move(prepared.error()));
    ApiClient client = new_api_client(prepared->settings.server_url, prepared->signer);
    auto created = create_entry(client, *entry);
    if (!created)
        return fail(std::move(created.error()));
    // After a successful create the cache is emptied, so the next unforced list fetches again and
    // includes the new entry.
    state.session.with([](Session& session) { session.empty_cache(); });
    return entry_meta_to_json(*created);
}

Reply key_info_command(AppState& state)
{
    // No vault call: the settings are not validated.
    const Settings settings = load_settings();
    // Settings that would fail validation do not stop key_info, as long as app_signer accepts
    // them.
    auto signer = app_signer(state, settings);
    if (!signer)
        return fail(std::move(signer.error()));
    return key_info_json(*signer);
}

} // namespace tavro::app
