#pragma once
#include "cli/io.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"

#include <string>
#include <vector>

namespace tavro::cli {

// `config` / `config show` / `config set KEY VALUE...` on the stored settings,
// as the call read them (`stored`); a set reads them again under the lock.
[[nodiscard]] Status config_command(const std::vector<std::string>& words, const config::Settings& stored,
                                    const Io& io);

} // namespace tavro::cli
