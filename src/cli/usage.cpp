#include "cli/usage.hpp"

#include "cli/command_table.hpp"
#include "common/facts.hpp"
#include "common/joined_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tavro::cli {

namespace {

constexpr std::string_view SPACE = " ";
constexpr std::string_view LINE_END = "\n";

constexpr std::string_view HELP_HEAD =
    "Tavro — wachtwoorden ophalen met je SSH-sleutel\n"
    "\n"
    "Gebruik:\n"
    "  tavro                         tray-app starten (zelfde als `tavro gui`)\n";
constexpr std::string_view OPTIONS_HEAD = "\n"
                                          "Opties:\n";

// The help text in its order: the head, each command's usage lines, the
// options' lines, the console switches' line. Calls add(text) for each part.
template <class Add>
constexpr void help_parts(Add add)
{
    add(HELP_HEAD);
    for (const auto& command : CLI_COMMANDS)
        add(command.usage);
    add(OPTIONS_HEAD);
    for (const auto& option : OPTIONS)
        add(option.help);
    for (const auto& command : CLI_COMMANDS)
        add(command.switches);
}

constexpr std::size_t help_size()
{
    std::size_t size = 0;
    help_parts([&size](std::string_view part) { size += part.size(); });
    return size;
}

// Put together at compile time: help costs no more than a fixed text.
constexpr auto HELP_CHARS = [] {
    std::array<char, help_size()> chars{};
    auto out = chars.begin();
    help_parts([&out](std::string_view part) { out = std::ranges::copy(part, out).out; });
    return chars;
}();

} // namespace

std::string_view version_line()
{
    return joined_text<PROGRAM_NAME, SPACE, VERSION, LINE_END>;
}

std::string_view help_text()
{
    return {HELP_CHARS.data(), HELP_CHARS.size()};
}

} // namespace tavro::cli
