/*
 * Turns the argument list into CliOptions in one pass: an argument found in the option table
 * either sets a switch or takes the next argument as its value, and anything else becomes a word,
 * the first being the command. A later option overwrites an earlier one. operand_text and
 * require_utf8_arguments then read the collected words and values.
 */
#include "cli/options.hpp"

#include "cli/command_table.hpp"
#include "common/text.hpp"

#include <string_view>

namespace tavro::cli {

namespace {

void apply_switch(CliOptions& o, Option option)
{
    switch (option) {
    case Option::json:
        o.json = true;
        break;
    case Option::copy:
        o.copy = true;
        break;
    // Clears what --copy set, so of "--copy --stdout" and "--stdout --copy" the last one wins.
    case Option::to_stdout:
        o.copy = false;
        break;
    case Option::generate:
        o.generate = true;
        break;
    case Option::password_stdin:
        o.password_stdin = true;
        break;
    default:
        break;
    }
}

Status apply_value(CliOptions& o, const OptionSpec& spec, const std::string& value)
{
    switch (spec.option) {
    case Option::server:
        o.server = value;
        break;
    case Option::key:
        o.key = value;
        break;
    case Option::field:
        o.field = value;
        break;
    case Option::username:
        o.username = value;
        break;
    case Option::url:
        o.url = value;
        break;
    case Option::length: {
        unsigned long long n = 0;
        // A bad number fails with the option's missing-value text, so "--length abc" reads like
        // "--length" with nothing after it.
        if (!parse_u64(value, n))
            return fail(std::string(spec.missing));
        o.length = n;
        break;
    }
    default:
        break;
    }
    return {};
}

} // namespace

Result<CliOptions> parse_cli_options(const std::vector<std::string>& args)
{
    CliOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionSpec* spec = find_option(arg);
        if (spec == nullptr) {
            o.words.push_back(arg);
        } else if (!spec->takes_value()) {
            apply_switch(o, spec->option);
        } else {
            // An option that needs a value cannot be last: for {"get", "--field"}, i = 1 and i + 1
            // equals the size, so it fails. Otherwise args[++i] skips the value, so "--field
            // --json" sets field to "--json" and never sets the switch.
            if (i + 1 == args.size())
                return fail(std::string(spec->missing));
            if (auto applied = apply_value(o, *spec, args[++i]); !applied)
                return fail(applied.error());
        }
    }
    return o;
}

std::string operand_text(const CliOptions& options)
{
    std::string text;
    // Starts at 1 to skip the command word; with one word or none the text is empty. For {"get",
    // "my", "bank"} it gives "my bank".
    for (std::size_t i = 1; i < options.words.size(); ++i) {
        if (i > 1)
            text.push_back(' ');
        text.append(options.words[i]);
    }
    return text;
}

Status require_utf8_arguments(const CliOptions& options)
{
    // Only --username, --url and the words are checked; --field, --server and --key are not.
    bool valid = is_valid_utf8(options.username) && is_valid_utf8(options.url);
    for (const auto& word : options.words)
        valid = valid && is_valid_utf8(word);
    if (!valid)
        return fail(std::string(NOT_UTF8_ARGUMENTS));
    return {};
}

} // namespace tavro::cli
