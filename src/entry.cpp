#include "entry.hpp"

#include "common/exit_codes.hpp"
#include "platform/library.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace tavro {

namespace {

constexpr std::array<std::string_view, 6> VALUE_OPTIONS = {"--server", "--key",    "--url",
                                                           "--field",  "--length", "--username"};
constexpr std::array<std::string_view, 4> CONSOLE_SWITCHES = {"-h", "-V", "--help", "--version"};
constexpr std::array<std::string_view, 6> COMMAND_WORDS = {"search", "get", "add", "key", "config", "help"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& table)
{
    for (auto entry : table)
        if (word == entry)
            return true;
    return false;
}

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
        if (is_one_of(arg, VALUE_OPTIONS)) {
            if (i + 1 == args.size())
                return Face::tray;
            ++i; // the value, whatever it is
            continue;
        }
        if (is_one_of(arg, CONSOLE_SWITCHES))
            return Face::command_line;
        if (arg.front() == '-')
            continue;
        return is_one_of(arg, COMMAND_WORDS) ? Face::command_line : Face::tray;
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
    std::vector<char*> argv;
    static char program[] = "tavro";
    argv.push_back(program);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto tray_main = reinterpret_cast<TrayMain>(*entry);
    return tray_main(static_cast<int>(args.size() + 1), argv.data());
}

} // namespace tavro
