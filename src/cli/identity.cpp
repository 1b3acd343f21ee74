#include "cli/identity.hpp"

#include "common/text.hpp"
#include "platform/tty.hpp"
#include "wire/agent.hpp"

#include <optional>
#include <string>

namespace tavro::cli {

namespace {

constexpr std::string_view KEY_SOURCE_FILE = "file";

[[nodiscard]] Result<Signer> signer_with_passphrase(const std::string& key_path)
{
    // The prompt goes to the terminal, where a path from a file is shown escaped.
    auto answer = platform::prompt_no_echo("Wachtzin voor " + escape_controls(key_path) + ": ");
    if (!answer)
        return fail("Kan wachtzin niet lezen: " + answer.error());
    // Used as typed: an empty answer is an empty passphrase. Wiped on return.
    return load_key_file(key_path, answer->view());
}

} // namespace

Result<Signer> cli_signer(const Settings& settings)
{
    if (settings.key_source != KEY_SOURCE_FILE)
        return signer_from_agent(settings.agent_key);
    auto signer = load_key_file(settings.key_path, std::nullopt);
    if (signer || signer.error() != PASSPHRASE_NEEDED)
        return signer;
    return signer_with_passphrase(settings.key_path);
}

} // namespace tavro::cli
