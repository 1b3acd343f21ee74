#include "cli/get_command.hpp"

#include "api/api_client.hpp"
#include "api/vault.hpp"
#include "cli/entry_filter.hpp"
#include "cli/identity.hpp"
#include "clipboard/clipboard.hpp"
#include "common/text.hpp"
#include "platform/stack.hpp"
#include "platform/tty.hpp"

#include <chrono>
#include <string>
#include <thread>

namespace tavro::cli {

using api::ApiClient;
using api::Entry;
using api::get_entry;
using api::new_api_client;
using clipboard::clear_if_unchanged;
using clipboard::new_system_clipboard;
using config::Settings;
using config::validate_settings;

namespace {

constexpr std::string_view NAME_MISSING = "Geef een naam of id:N op.";
constexpr std::string_view CLIPBOARD_CLEARED = "Klembord gewist.";
constexpr std::string_view CLIPBOARD_CHANGED = "Klembord bevat iets anders; niet gewist.";

[[nodiscard]] Result<std::string_view> chosen_field(const Entry& entry, const std::string& field)
{
    if (field == "password")
        return entry.password.view();
    if (field == "username")
        return std::string_view(entry.meta.username);
    if (field == "url")
        return std::string_view(entry.meta.url);
    return fail("Onbekend veld " + field + ".");
}

std::string copied_notice(std::uint64_t clear_seconds)
{
    return "Gekopieerd naar het klembord. Over " + std::to_string(clear_seconds) +
           " s wordt het gewist als het er dan nog in staat (Ctrl+C stopt eerder, zonder wissen).";
}

// Waits on this thread; the clipboard service answers other programs on its
// own thread meanwhile. Ctrl+C ends the wait and leaves the value, as told.
[[nodiscard]] Status copy_for_a_while(std::string_view value, std::uint64_t clear_seconds, const Io& io)
{
    auto clipboard = new_system_clipboard();
    if (!clipboard)
        return fail(std::move(clipboard.error()));
    if (auto set = (*clipboard)->set_text(value); !set)
        return set;
    write_err_line(io, copied_notice(clear_seconds));
    // For the wait only the value and the clipboard's own copy stay in memory.
    platform::wipe_dead_stack();
    std::this_thread::sleep_for(std::chrono::seconds(clear_seconds));
    write_err_line(io, clear_if_unchanged(**clipboard, value) ? CLIPBOARD_CLEARED : CLIPBOARD_CHANGED);
    return {};
}

// Exactly the value's bytes, so that a captured value is the field itself; a
// person at a terminal sees it escaped where it holds control characters,
// followed by a line feed.
[[nodiscard]] Status write_value(std::string_view value, const Io& io)
{
    if (!platform::is_terminal(io.out_fd))
        return write_out(io, value);
    SecretString escaped;
    append_escaped_controls(escaped, value);
    if (auto written = write_out(io, escaped.view()); !written)
        return written;
    (void)write_out(io, "\n");
    return {};
}

// The identity and the connection live for the vault call alone: the key's
// secret and the connection's buffers are wiped before the value is shown or
// waits on the clipboard.
[[nodiscard]] Result<Entry> fetch_entry(const Settings& settings, const std::string& name)
{
    auto signer = cli_signer(settings);
    if (!signer)
        return fail(std::move(signer.error()));
    ApiClient client = new_api_client(settings.server_url, *signer);
    return get_entry(client, parse_entry_ref(name));
}

[[nodiscard]] Status write_entry_json(const Entry& entry, const Io& io)
{
    return write_json_line(io, entry_to_json_pretty(entry).view());
}

} // namespace

Status get_command(const CliOptions& options, const Settings& settings, const Io& io)
{
    if (auto valid = validate_settings(settings); !valid)
        return valid;
    if (auto text = require_utf8_arguments(options); !text)
        return text;
    const std::string name = operand_text(options);
    if (trim_ws(name).empty())
        return fail(std::string(NAME_MISSING));
    auto entry = fetch_entry(settings, name);
    if (!entry)
        return fail(std::move(entry.error()));
    auto value = chosen_field(*entry, options.field);
    if (!value)
        return fail(std::move(value.error()));
    if (options.json)
        return write_entry_json(*entry, io);
    if (options.copy)
        return copy_for_a_while(*value, settings.clear_seconds, io);
    return write_value(*value, io);
}

} // namespace tavro::cli
