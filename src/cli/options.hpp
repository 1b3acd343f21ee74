#pragma once
// The options of one command-line call.

#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::cli {

inline constexpr std::uint64_t DEFAULT_PASSWORD_LENGTH = 24;

struct CliOptions {
    std::vector<std::string> words; // the first is the command word
    std::string field = "password";
    std::string username;
    std::string url;
    std::optional<std::string> server;
    std::optional<std::string> key;
    std::uint64_t length = DEFAULT_PASSWORD_LENGTH;
    bool json = false;
    bool copy = false;
    bool generate = false;
    bool password_stdin = false;
};

// Whole-argument, case-sensitive matching; no abbreviations, no "--opt=value",
// no bundled short options. The error is the option's Dutch text.
[[nodiscard]] Result<CliOptions> parse_cli_options(const std::vector<std::string>& args);

// The words after the command word joined with single spaces.
std::string operand_text(const CliOptions& options);

inline constexpr std::string_view NOT_UTF8_ARGUMENTS =
    "De argumenten zijn geen UTF-8-tekst; stel de terminal in op UTF-8.";

// Words and option values that are sent to the service or stored must be
// UTF-8 as they were typed: replaced bytes would store or look up another
// text than the user's. Checks the words, --username and --url.
[[nodiscard]] Status require_utf8_arguments(const CliOptions& options);

} // namespace tavro::cli
