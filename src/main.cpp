#include "cli/run_cli.hpp"
#include "common/exit_codes.hpp"
#include "entry.hpp"
#include "platform/process.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_CLI_ERROR = 1;

// Both faces handle keys and passwords, so both start hardened; a process
// that cannot be hardened does not go on.
bool start_hardened()
{
    if (auto opened = tavro::platform::open_missing_std_streams(); !opened) {
        std::fprintf(stderr, "tavro: kan /dev/null niet openen: %s\n", opened.error().c_str());
        return false;
    }
    if (auto disabled = tavro::platform::disable_core_dumps(); !disabled) {
        std::fprintf(stderr, "tavro: kan geheugendumps niet uitzetten: %s\n", disabled.error().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool hardened = start_hardened();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tavro::Face face = tavro::choose_face(args);
    if (!hardened)
        return face == tavro::Face::command_line ? EXIT_CLI_ERROR : tavro::EXIT_START_FAILED;
    if (face == tavro::Face::command_line)
        return tavro::cli::run_cli(args);
    return tavro::run_tray(args);
}
