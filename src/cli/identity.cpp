#include "cli/identity.hpp"

#include "common/text.hpp"
#include "identity/open_identity.hpp"
#include "platform/tty.hpp"

#include <string>

namespace tavro::cli {

namespace {

// Asked once on the terminal and forgotten after the call.
[[nodiscard]] Result<SecretString> ask_at_terminal(const std::string& key_path)
{
    // The prompt goes to the terminal, where a path from a file is shown escaped.
    auto answer = platform::prompt_no_echo("Wachtzin voor " + escape_controls(key_path) + ": ");
    if (!answer)
        return fail("Kan wachtzin niet lezen: " + answer.error());
    return std::move(*answer);
}

} // namespace

Result<identity::Signer> cli_signer(const config::Settings& settings)
{
    return identity::open_identity(settings, {.known = {}, .ask = ask_at_terminal});
}

} // namespace tavro::cli
