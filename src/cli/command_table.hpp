#pragma once
// The command line's words, each described once: the commands with their
// lines in the help text, and the options with theirs. The face chooser (which
// only needs to know a command word and an option that takes a value when it
// sees one), the option parser, the help text and the dispatcher all read
// these tables. This header includes nothing of ours and declares no
// function of the command line, so that the face chooser can read it without
// linking the command line into the tray's path; the dispatcher runs a
// command by its `CliCommand` (run_cli.cpp).

#include <array>
#include <cstdint>
#include <string_view>

namespace tavro::cli {

enum class CliCommand : std::uint8_t { search, get, add, key, config, help, version };

struct CliCommandSpec {
    CliCommand command;
    // The words that choose it: a command word, or a console switch.
    std::array<std::string_view, 3> words;
    // Its lines under "Gebruik:" in the help text.
    std::string_view usage;
    // Its line under "Opties:", for the console switches.
    std::string_view switches;
};

// In the order of the help text.
inline constexpr std::array<CliCommandSpec, 7> CLI_COMMANDS = {{
    {CliCommand::search,
     {"search"},
     "  tavro search [ZOEKTERM]       namen zoeken die jouw sleutel mag zien\n",
     ""},
    {CliCommand::get,
     {"get"},
     "  tavro get NAAM|id:N           wachtwoord naar stdout\n"
     "  tavro get NAAM --copy         wachtwoord naar het klembord (wordt na 30 s gewist\n"
     "                                als het er dan nog in staat; tavro wacht zolang)\n",
     ""},
    {CliCommand::add,
     {"add"},
     "  tavro add NAAM                nieuw wachtwoord aanmaken (vraagt het wachtwoord twee keer);\n"
     "                                een beperkte sleutel krijgt er automatisch toegang toe\n",
     ""},
    {CliCommand::key,
     {"key"},
     "  tavro key                     toon de publieke sleutel en fingerprint die je gebruikt\n",
     ""},
    {CliCommand::config,
     {"config"},
     "  tavro config                  instellingen tonen\n"
     "  tavro config set SLEUTEL WAARDE\n"
     "                                server | key-source (agent|file) | key-path | agent-key | "
     "clear-seconds\n",
     ""},
    // One line names the switches of help and version together.
    {CliCommand::help, {"help", "-h", "--help"}, "", "  -h, --help, -V, --version\n"},
    {CliCommand::version, {"-V", "--version"}, "", ""},
}};

// The command that word chooses, if any. Whole words, case-sensitive.
constexpr const CliCommandSpec* find_cli_command(std::string_view word)
{
    for (const auto& spec : CLI_COMMANDS)
        for (auto w : spec.words)
            if (!w.empty() && w == word)
                return &spec;
    return nullptr;
}

enum class Option : std::uint8_t {
    server,
    key,
    json,
    field,
    copy,
    to_stdout,
    username,
    url,
    generate,
    length,
    password_stdin,
};

struct OptionSpec {
    std::string_view name;
    Option option;
    // For an option that takes the next argument as its value: the error
    // when the value is missing (or, for --length, not a number). Empty for
    // a switch.
    std::string_view missing;
    // Its line under "Opties:" in the help text; empty where the line of the
    // option before it names it too.
    std::string_view help;

    constexpr bool takes_value() const { return !missing.empty(); }
};

// In the order of the help text.
inline constexpr std::array<OptionSpec, 12> OPTIONS = {{
    {"--server", Option::server, "--server mist een URL",
     "  --server URL                  andere server voor deze aanroep\n"},
    {"--key", Option::key, "--key mist een pad",
     "  --key PAD|agent               ander sleutelbestand (of de ssh-agent) voor deze aanroep\n"},
    {"--json", Option::json, "", "  --json                        uitvoer als JSON (search, get)\n"},
    {"--field", Option::field, "--field mist een waarde",
     "  --field password|username|url bij get: welk veld (standaard password)\n"},
    {"-c", Option::copy, "",
     "  -c, --copy / --stdout         bij get: klembord of stdout (standaard stdout)\n"},
    {"--copy", Option::copy, "", ""},
    {"--stdout", Option::to_stdout, "", ""},
    {"--username", Option::username, "--username mist een waarde",
     "  --username U, --url U         bij add: gebruikersnaam en URL\n"},
    {"--url", Option::url, "--url mist een waarde", ""},
    {"--generate", Option::generate, "",
     "  --generate [--length N]       bij add: willekeurig wachtwoord (standaard 24 tekens)\n"},
    {"--length", Option::length, "--length mist een getal", ""},
    {"--password-stdin", Option::password_stdin, "",
     "  --password-stdin              bij add: wachtwoord van stdin lezen\n"},
}};

// The option named arg, if any. Whole arguments, case-sensitive: no
// abbreviations, no "--opt=value", no bundled short options.
constexpr const OptionSpec* find_option(std::string_view arg)
{
    for (const auto& spec : OPTIONS)
        if (spec.name == arg)
            return &spec;
    return nullptr;
}

} // namespace tavro::cli
