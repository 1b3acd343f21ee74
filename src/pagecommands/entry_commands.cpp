// The asynchronous commands: list, copy, create, key_info. Each runs on a
// worker of the task runtime; the core calls below block that worker.

#include "api/api_client.hpp"
#include "api/vault.hpp"
#include "common/json.hpp"
#include "pagecommands/arguments.hpp"
#include "pagecommands/commands.hpp"
#include "platform/os_error.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavro::pagecommands {

using api::ApiClient;
using api::create_entry;
using api::entry_list_to_json;
using api::entry_meta_to_json;
using api::EntryMeta;
using api::get_entry;
using api::new_api_client;
using api::search_entries;
using clipboard::clear_clipboard_later;
using clipboard::clear_if_unchanged;
using clipboard::CopyNumber;
using clipboard::new_system_clipboard;
using clipboard::SharedClipboard;
using config::load_settings;
using config::Settings;
using config::validate_settings;
using identity::key_fingerprint;
using identity::public_key_line;
using identity::Signer;

namespace {

// The page's text of the cached list when it is fresh, written under the lock
// straight from the cache: no copy of a list that may hold thousands of entries.
std::optional<std::string> cached_list_json(AppState& state)
{
    const TimePoint now = state.now();
    return state.session.with([&](Session& session) -> std::optional<std::string> {
        if (!session.cache_fresh(now))
            return std::nullopt;
        return entry_list_to_json(session.entries);
    });
}

// The list replaced is freed on return, outside the lock.
void store_entries(AppState& state, std::vector<EntryMeta> entries)
{
    state.session.with([&](Session& session) {
        session.entries.swap(entries);
        session.fetched_at = state.now();
    });
}

// Runs one vault call with the identity the settings name. The identity (for
// a key file, the decrypted seed) and the client live for the call alone, so
// that none of it is still about while the caller waits on the clipboard.
template <class Op>
std::invoke_result_t<Op&, ApiClient&> vault_call(AppState& state, const Settings& settings, Op op)
{
    if (auto valid = validate_settings(settings); !valid)
        return fail(std::move(valid.error()));
    auto signer = app_signer(state, settings);
    if (!signer)
        return fail(std::move(signer.error()));
    ApiClient client = new_api_client(settings.server_url, *signer);
    return op(client);
}

// The application's one clipboard object, created by the first copy that gets this far.
using ClipboardHandle = std::shared_ptr<SharedClipboard>;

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

Result<CopyNumber> place_on_clipboard(SharedClipboard& shared, std::string_view password)
{
    auto lock = shared.lock();
    if (!lock)
        return fail(std::move(lock.error()));
    return lock->copy(password);
}

// Starts the thread that clears the password after the delay. When no thread
// can be had, the password is taken off the clipboard at once rather than
// left there for good, and the copy fails.
Status start_clearing(const SecretString& password, std::chrono::seconds delay,
                      const std::shared_ptr<SharedClipboard>& shared, CopyNumber copy)
{
    try {
        std::thread(clear_clipboard_later, SecretString(password.view()), delay, shared, copy).detach();
        return {};
    } catch (const std::system_error& e) {
        if (auto lock = shared->lock(); lock && lock->is_newest(copy))
            (void)clear_if_unchanged(lock->clipboard(), password.view());
        return fail("Kopiëren mislukt: " + platform::os_error_text(e.code().value()));
    }
}

std::string key_info_json(const Signer& signer)
{
    JsonRecordWriter info;
    info.add_string("public_key", public_key_line(signer));
    info.add_string("fingerprint", key_fingerprint(signer.public_key));
    return info.compact();
}

} // namespace

Reply list_command(AppState& state, const ShellHooks&, Call& call)
{
    auto force = Arguments(call).boolean("force");
    if (!force)
        return fail(std::move(force.error()));
    if (!*force) {
        if (auto cached = cached_list_json(state))
            return std::move(*cached);
    }
    const Settings settings = load_settings();
    auto fetched = vault_call(state, settings, [](ApiClient& client) { return search_entries(client, ""); });
    if (!fetched)
        return fail(std::move(fetched.error()));
    std::string json = entry_list_to_json(*fetched);
    store_entries(state, std::move(*fetched));
    return json;
}

Reply copy_command(AppState& state, const ShellHooks&, Call& call)
{
    auto id = Arguments(call).int64("id");
    if (!id)
        return fail(std::move(id.error()));
    const Settings settings = load_settings();
    auto entry = vault_call(state, settings, [&](ApiClient& client) { return get_entry(client, *id); });
    if (!entry)
        return fail(std::move(entry.error()));
    auto shared = shared_clipboard(state);
    if (!shared)
        return fail(std::move(shared.error()));
    auto placed = place_on_clipboard(**shared, entry->password.view());
    if (!placed)
        return fail(std::move(placed.error()));
    const std::uint64_t seconds = settings.clear_seconds;
    if (auto started = start_clearing(entry->password, std::chrono::seconds(seconds), *shared, *placed);
        !started)
        return fail(std::move(started.error()));
    return std::to_string(seconds);
}

Reply create_command(AppState& state, const ShellHooks&, Call& call)
{
    auto entry = Arguments(call).new_entry("entry");
    call.wipe_body();
    if (!entry)
        return fail(std::move(entry.error()));
    const Settings settings = load_settings();
    auto created =
        vault_call(state, settings, [&](ApiClient& client) { return create_entry(client, *entry); });
    if (!created)
        return fail(std::move(created.error()));
    state.session.with([](Session& session) { session.empty_cache(); });
    return entry_meta_to_json(*created);
}

Reply key_info_command(AppState& state, const ShellHooks&, Call&)
{
    // No vault call: the settings are not validated.
    const Settings settings = load_settings();
    auto signer = app_signer(state, settings);
    if (!signer)
        return fail(std::move(signer.error()));
    return key_info_json(*signer);
}

} // namespace tavro::pagecommands
