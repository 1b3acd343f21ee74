/*
 * Hardens the process by opening any missing standard streams and disabling core dumps. It then
 * chooses the command-line or tray face from the arguments and hands control to it. A failed
 * hardening still picks the face, so the exit code fits it.
 */
#include "cli/run_cli.hpp"
#include "common/error_line.hpp"
#include "common/facts.hpp"
#include "entry.hpp"
#include "platform/process.hpp"

#include <string>
#include <vector>

namespace {

// Both faces handle keys and passwords, so both start hardened; a process
// that cannot be hardened does not go on.
bool start_hardened()
{
    if (auto opened = tavro::platform::open_missing_std_streams(); !opened) {
        tavro::print_error_line("kan /dev/null niet openen: " + opened.error());
        return false;
    }
    if (auto disabled = tavro::platform::disable_core_dumps(); !disabled) {
        tavro::print_error_line("kan geheugendumps niet uitzetten: " + disabled.error());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool hardened = start_hardened();
    // Skips the program name; with argc 0 the list is empty instead of starting past the end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tavro::Face face = tavro::choose_face(args);
    // A command-line start reports failure as a failed command, the tray as a failed start.
    if (!hardened)
        return face == tavro::Face::command_line ? tavro::EXIT_COMMAND_FAILED : tavro::EXIT_START_FAILED;
    if (face == tavro::Face::command_line)
        return tavro::cli::run_cli(args);
    return tavro::run_tray(args);
}
