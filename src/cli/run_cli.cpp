#include "cli/run_cli.hpp"

namespace tavro::cli {

int run_cli(const std::vector<std::string>&) { return 0; }

} // namespace tavro::cli
