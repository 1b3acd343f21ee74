#pragma once
// The SSH identity that the settings of one command-line call select.

#include "common/result.hpp"
#include "config/settings.hpp"
#include "identity/signer.hpp"

namespace tavro::cli {

// The agent's key, or the key file's; for a protected key file the
// passphrase is asked once on the terminal and forgotten after the call.
[[nodiscard]] Result<identity::Signer> cli_signer(const config::Settings& settings);

} // namespace tavro::cli
