#include "entry.hpp"

#include "cli/command_table.hpp"
#include "common/facts.hpp"
#include "platform/library.hpp"

#include <cstdio>
#include <string_view>

namespace tavro {

namespace {

constexpr const char* TRAY_LIBRARY = "libtavro-tray.so";
constexpr const char* TRAY_ENTRY_POINT = "tavro_tray_main";

using TrayMain = int (*)(int argc, char** argv);

} // namespace

Face choose_face(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.empty())
            return Face::tray;
        if (const auto* option = cli::find_option(arg); option != nullptr && option->takes_value()) {
            if (i + 1 == args.size())
                return Face::tray;
            ++i; // the value, whatever it is
            continue;
        }
        // A command word or a console switch.
        if (cli::find_cli_command(arg) != nullptr)
            return Face::command_line;
        if (arg.front() == '-')
            continue;
        return Face::tray;
    }
    return Face::tray;
}

int run_tray(const std::vector<std::string>& args)
{
    // The GUI toolkits are loaded only on this path, so a command-line start
    // stays as light as a plain C++ program.
    auto entry = platform::load_companion_symbol(TRAY_LIBRARY, TRAY_ENTRY_POINT);
    if (!entry) {
        std::fprintf(stderr, "Tavro kon niet starten: %s\n", entry.error().c_str());
        return EXIT_START_FAILED;
    }
    std::string program(PROGRAM_NAME);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto tray_main = reinterpret_cast<TrayMain>(*entry);
    return tray_main(static_cast<int>(args.size() + 1), argv.data());
}

} // namespace tavro
