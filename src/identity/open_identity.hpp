#pragma once
// The identity that the settings select, opened the same way for the command
// line and the tray application; they differ only in where a passphrase for
// a protected key file comes from.

#include "common/result.hpp"
#include "common/secret.hpp"
#include "config/settings.hpp"
#include "identity/signer.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tavro::identity {

// Where the passphrase of a protected key file comes from. Neither is asked
// when the settings name the agent.
struct PassphraseSource {
    // The passphrase the key file is first opened with (the tray's cached
    // one); none, or no answer: the first try is without a passphrase.
    std::function<std::optional<SecretString>()> known;
    // Asked when the first try was without a passphrase and the file turned
    // out protected (the terminal's prompt); none: PASSPHRASE_NEEDED stands.
    std::function<Result<SecretString>(const std::string& key_path)> ask;
};

// The agent's key matching agent_key, or the key file at key_path opened
// with what passphrase supplies. Every passphrase copy is wiped on return.
[[nodiscard]] Result<Signer> open_identity(const config::Settings& settings,
                                           const PassphraseSource& passphrase);

} // namespace tavro::identity
