#include "cli/usage.hpp"

#include "common/facts.hpp"
#include "common/joined_text.hpp"

namespace tavro::cli {

namespace {

constexpr std::string_view SPACE = " ";
constexpr std::string_view LINE_END = "\n";

constexpr std::string_view HELP_TEXT =
    "Tavro — wachtwoorden ophalen met je SSH-sleutel\n"
    "\n"
    "Gebruik:\n"
    "  tavro                         tray-app starten (zelfde als `tavro gui`)\n"
    "  tavro search [ZOEKTERM]       namen zoeken die jouw sleutel mag zien\n"
    "  tavro get NAAM|id:N           wachtwoord naar stdout\n"
    "  tavro get NAAM --copy         wachtwoord naar het klembord (wordt na 30 s gewist\n"
    "                                als het er dan nog in staat; tavro wacht zolang)\n"
    "  tavro add NAAM                nieuw wachtwoord aanmaken (vraagt het wachtwoord twee keer);\n"
    "                                een beperkte sleutel krijgt er automatisch toegang toe\n"
    "  tavro key                     toon de publieke sleutel en fingerprint die je gebruikt\n"
    "  tavro config                  instellingen tonen\n"
    "  tavro config set SLEUTEL WAARDE\n"
    "                                server | key-source (agent|file) | key-path | agent-key | clear-seconds\n"
    "\n"
    "Opties:\n"
    "  --server URL                  andere server voor deze aanroep\n"
    "  --key PAD|agent               ander sleutelbestand (of de ssh-agent) voor deze aanroep\n"
    "  --json                        uitvoer als JSON (search, get)\n"
    "  --field password|username|url bij get: welk veld (standaard password)\n"
    "  -c, --copy / --stdout         bij get: klembord of stdout (standaard stdout)\n"
    "  --username U, --url U         bij add: gebruikersnaam en URL\n"
    "  --generate [--length N]       bij add: willekeurig wachtwoord (standaard 24 tekens)\n"
    "  --password-stdin              bij add: wachtwoord van stdin lezen\n"
    "  -h, --help, -V, --version\n";

} // namespace

std::string_view version_line()
{
    return joined_text<PROGRAM_NAME, SPACE, VERSION, LINE_END>;
}

std::string_view help_text()
{
    return HELP_TEXT;
}

} // namespace tavro::cli
