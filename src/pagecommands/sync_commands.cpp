// The synchronous commands: hide, unlock, generate, get_settings, save_settings.

#include "common/facts.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "pagecommands/arguments.hpp"
#include "pagecommands/commands.hpp"
#include "passgen/password.hpp"

#include <utility>

namespace tavro::pagecommands {

using config::config_path;
using config::load_settings;
using config::normalize_settings;
using config::Settings;
using config::settings_to_json;
using config::store_settings;
using identity::load_key_file;
using passgen::random_password;

Reply hide_command(AppState&, const ShellHooks& hooks, Call&)
{
    // On a worker, or in a shell without the hook, hide does nothing but still answers null.
    if (hooks.hide_main_window)
        hooks.hide_main_window();
    return std::string(JSON_NULL);
}

Reply unlock_command(AppState& state, const ShellHooks&, Call& call)
{
    auto passphrase = Arguments(call).secret_text("passphrase");
    // Wiped before the error check, so the passphrase leaves the body even when reading it failed.
    call.wipe_body();
    if (!passphrase)
        return fail(std::move(passphrase.error()));
    // Only key_path is used; opening the key file is the one test of the passphrase.
    const Settings settings = load_settings();
    // Opened only to prove the passphrase; the identity is dropped (and its
    // secret wiped) at once. key_source is not consulted.
    if (auto opened = load_key_file(settings.key_path, passphrase->view()); !opened)
        return fail(std::move(opened.error()));
    // Cached only after the key file opened with it; a wrong passphrase leaves the earlier one in
    // place.
    state.session.with([&](Session& session) { session.passphrase = std::move(*passphrase); });
    return std::string(JSON_NULL);
}

Reply generate_command(AppState&, const ShellHooks&, Call& call)
{
    // An absent or null length gives DEFAULT_GENERATE_LENGTH, 24.
    auto length = Arguments(call).optional_unsigned("length");
    if (!length)
        return fail(std::move(length.error()));
    // The generator clamps whatever comes to its own bounds.
    auto password = random_password(length->value_or(DEFAULT_GENERATE_LENGTH));
    if (!password)
        return fail(std::move(password.error()));
    // Quoted, because the reply must be JSON text.
    return json_quote(password->view());
}

Reply get_settings_command(AppState&, const ShellHooks&, Call&)
{
    JsonRecordWriter info;
    info.add("settings", settings_to_json(load_settings()));
    // Converted lossily, since the path may not be valid UTF-8.
    info.add_string("config_file", lossy_utf8(config_path()));
    info.add_string("version", VERSION);
    return info.compact();
}

Reply save_settings_command(AppState& state, const ShellHooks&, Call& call)
{
    auto given = Arguments(call).settings("settings");
    if (!given)
        return fail(std::move(given.error()));
    // The reply echoes the normalised settings, so the page shows what was actually stored.
    const Settings settings = normalize_settings(std::move(*given));
    if (auto stored = store_settings(settings); !stored)
        return fail(std::move(stored.error()));
    // The new settings may name another server or key, so the cached list is dropped and the next
    // list fetches again.
    state.session.with([](Session& session) { session.empty_cache(); });
    return settings_to_json(settings);
}

} // namespace tavro::pagecommands
