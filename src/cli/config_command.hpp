#pragma once
#include "cli/io.hpp"
#include "common/result.hpp"

#include <string>
#include <vector>

namespace tavro::cli {

// `config` / `config show` / `config set KEY VALUE...` on the stored settings.
[[nodiscard]] Status config_command(const std::vector<std::string>& words, const Io& io);

} // namespace tavro::cli
