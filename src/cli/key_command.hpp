#pragma once
// The key command: the public key line and the fingerprint of the key in use.

#include "cli/io.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"

namespace tavro::cli {

[[nodiscard]] Status key_command(const config::Settings& settings, const Io& io);

} // namespace tavro::cli
