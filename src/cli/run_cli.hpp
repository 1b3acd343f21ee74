#pragma once
#include "cli/io.hpp"

#include <string>
#include <vector>

namespace tavro::cli {

// Runs one command for the arguments after the program name; the exit code
// (0 on success, 1 after the error line "tavro: {message}").
int run_cli(const std::vector<std::string>& args, const Io& io);
int run_cli(const std::vector<std::string>& args);

} // namespace tavro::cli
