#include "cli/usage.hpp"

namespace tavro::cli {

// The first line is the version line; help shows the rest.
const std::string_view USAGE_TEXT =
    "tavro 0.1.2\n"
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

std::string_view version_line()
{
    return USAGE_TEXT.substr(0, USAGE_TEXT.find('\n') + 1);
}

std::string_view help_text()
{
    return USAGE_TEXT.substr(USAGE_TEXT.find('\n') + 1);
}

} // namespace tavro::cli
