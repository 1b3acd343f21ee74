#include "cli/add_command.hpp"

#include "api/api_client.hpp"
#include "api/vault.hpp"
#include "cli/identity.hpp"
#include "common/text.hpp"
#include "passgen/password.hpp"
#include "platform/fdio.hpp"
#include "platform/tty.hpp"

#include <string>

namespace tavro::cli {

using api::ApiClient;
using api::create_entry;
using api::entry_meta_to_json_pretty;
using api::EntryMeta;
using api::new_api_client;
using api::NewEntry;
using api::validate_new_entry;
using config::Settings;
using config::validate_settings;
using passgen::random_password;

namespace {

constexpr std::string_view NAME_MISSING = "Geef een naam op: tavro add NAAM.";
constexpr std::string_view TWO_SOURCES = "Kies --generate of --password-stdin, niet allebei.";
constexpr std::string_view STDIN_UNREADABLE = "Kan stdin niet lezen: ";
constexpr std::string_view PROMPT_UNREADABLE = "Kan wachtwoord niet lezen: ";
constexpr std::string_view MISMATCH = "De wachtwoorden zijn niet gelijk.";
constexpr std::string_view FIRST_PROMPT = "Wachtwoord: ";
constexpr std::string_view SECOND_PROMPT = "Nogmaals: ";
// The most read from standard input for --password-stdin: far above any
// password, far below what would strain the memory.
constexpr std::size_t MAX_STDIN_PASSWORD = std::size_t{64} << 10;

// Only the line end(s) that a shell or an editor adds come off; spaces and tabs
// at the end are part of the password.
[[nodiscard]] Result<SecretString> password_from_stdin()
{
    auto text = platform::read_stdin_all(MAX_STDIN_PASSWORD);
    if (!text)
        return fail(std::string(STDIN_UNREADABLE) + text.error());
    if (text->size() > MAX_STDIN_PASSWORD)
        return fail(std::string(STDIN_UNREADABLE) + "meer dan " + std::to_string(MAX_STDIN_PASSWORD >> 10) +
                    " KiB (geef alleen het wachtwoord)");
    if (!is_valid_utf8(text->view()))
        return fail(std::string(STDIN_UNREADABLE) + std::string(platform::NOT_UTF8_TEXT));
    while (!text->empty() && (text->view().back() == '\n' || text->view().back() == '\r'))
        text->pop_back();
    return std::move(*text);
}

// Bytes that are not UTF-8 (a terminal set to Latin-1) are refused, as on
// standard input: stored, they would become other characters than typed.
[[nodiscard]] Result<SecretString> ask_password(std::string_view prompt)
{
    auto answer = platform::prompt_no_echo(prompt);
    if (!answer)
        return fail(std::string(PROMPT_UNREADABLE) + answer.error());
    if (!is_valid_utf8(answer->view()))
        return fail(std::string(PROMPT_UNREADABLE) + std::string(platform::NOT_UTF8_TEXT));
    return answer;
}

[[nodiscard]] Result<SecretString> password_typed_twice()
{
    auto first = ask_password(FIRST_PROMPT);
    if (!first)
        return first;
    auto second = ask_password(SECOND_PROMPT);
    if (!second)
        return second;
    if (!first->equals(second->view()))
        return fail(std::string(MISMATCH));
    return first;
}

[[nodiscard]] Result<SecretString> new_password(const CliOptions& options)
{
    if (options.generate)
        return random_password(options.length);
    if (options.password_stdin)
        return password_from_stdin();
    return password_typed_twice();
}

[[nodiscard]] Status write_created(const EntryMeta& created, bool json, const Io& io)
{
    if (json)
        return write_json_line(io, entry_meta_to_json_pretty(created));
    return write_out_line(io, std::to_string(created.id) + "\t" + shown_out(io, created.name));
}

[[nodiscard]] Result<NewEntry> entry_to_add(const CliOptions& options, std::string name)
{
    if (options.generate && options.password_stdin)
        return fail(std::string(TWO_SOURCES));
    auto password = new_password(options);
    if (!password)
        return fail(std::move(password.error()));
    NewEntry entry{std::move(name), options.username, options.url, std::move(*password)};
    if (auto valid = validate_new_entry(entry); !valid)
        return fail(std::move(valid.error()));
    return entry;
}

// The identity and the connection live for the vault call alone. A
// passphrase prompt for a protected key file comes after the password's.
[[nodiscard]] Result<EntryMeta> send_entry(const Settings& settings, const NewEntry& entry)
{
    auto signer = cli_signer(settings);
    if (!signer)
        return fail(std::move(signer.error()));
    ApiClient client = new_api_client(settings.server_url, *signer);
    return create_entry(client, entry);
}

} // namespace

Status add_command(const CliOptions& options, const Settings& settings, const Io& io)
{
    if (auto valid = validate_settings(settings); !valid)
        return valid;
    if (auto text = require_utf8_arguments(options); !text)
        return text;
    std::string name(trim_ws(operand_text(options)));
    if (name.empty())
        return fail(std::string(NAME_MISSING));
    auto entry = entry_to_add(options, std::move(name));
    if (!entry)
        return fail(std::move(entry.error()));
    auto created = send_entry(settings, *entry);
    if (!created)
        return fail(std::move(created.error()));
    return write_created(*created, options.json, io);
}

} // namespace tavro::cli
