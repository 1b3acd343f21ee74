/*
 * Declares the search command, which lists entries matching the operand words as lines or JSON.
 */
#pragma once
#include "cli/io.hpp"
#include "cli/options.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"

namespace tavro::cli {

[[nodiscard]] Status search_command(const CliOptions& options, const config::Settings& settings,
                                    const Io& io);

} // namespace tavro::cli
