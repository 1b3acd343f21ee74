#pragma once
// The page's arguments of one call, converted to the types of the command.
// Each lookup names the command and the key in its error text and carries the
// JSON reader's description of the fault ("Ongeldig argument "{key}" voor de
// opdracht "{command}": {description}"); the first failure ends the call
// before the command's body runs.

#include "api/entries.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"
#include "config/settings.hpp"
#include "pagecommands/call.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::pagecommands {

// Why no argument can be read from a body of raw bytes.
inline constexpr std::string_view RAW_BODY_DESCRIPTION =
    "de argumenten zijn ruwe bytes in plaats van een JSON-object";

class Arguments {
public:
    // Reads the call's body as a JSON object on the first lookup.
    explicit Arguments(Call& call);

    [[nodiscard]] Result<bool> boolean(std::string_view key);
    [[nodiscard]] Result<std::int64_t> int64(std::string_view key);
    // Absent or null: none. Otherwise a non-negative integer.
    [[nodiscard]] Result<std::optional<std::uint64_t>> optional_unsigned(std::string_view key);
    // Taken out of the arguments: the text left behind in them is wiped.
    [[nodiscard]] Result<SecretString> secret_text(std::string_view key);
    // Taken out of the arguments (the password wiped there), by the record's rules.
    [[nodiscard]] Result<api::NewEntry> new_entry(std::string_view key);
    // By the rules of the settings file; absent keys take their defaults.
    [[nodiscard]] Result<config::Settings> settings(std::string_view key);

private:
    // The value under key; null when an optional key is absent.
    [[nodiscard]] Result<Json*> find(std::string_view key, bool required);
    [[nodiscard]] std::string error(std::string_view key, std::string_view description) const;

    Call& call_;
    std::optional<Result<Json>> object_;
};

} // namespace tavro::pagecommands
