#include "cli/run_cli.hpp"
#include "entry.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (tavro::choose_face(args) == tavro::Face::command_line)
        return tavro::cli::run_cli(args);
    return tavro::run_tray(args);
}
