#pragma once
#include <string>
#include <vector>

namespace tavro::cli {

// Runs one command for the arguments after the program name; the exit code.
int run_cli(const std::vector<std::string>& args);

} // namespace tavro::cli
