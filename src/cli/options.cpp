#include "cli/options.hpp"

#include "common/text.hpp"

#include <array>
#include <string_view>

namespace tavro::cli {

namespace {

enum class ValueOption { server, key, field, username, url, length };

struct ValueOptionInfo {
    std::string_view name;
    ValueOption which;
    std::string_view missing;
};

constexpr std::array<ValueOptionInfo, 6> VALUE_OPTIONS = {{
    {"--server", ValueOption::server, "--server mist een URL"},
    {"--key", ValueOption::key, "--key mist een pad"},
    {"--field", ValueOption::field, "--field mist een waarde"},
    {"--username", ValueOption::username, "--username mist een waarde"},
    {"--url", ValueOption::url, "--url mist een waarde"},
    {"--length", ValueOption::length, "--length mist een getal"},
}};

const ValueOptionInfo* find_value_option(std::string_view arg)
{
    for (const auto& info : VALUE_OPTIONS)
        if (info.name == arg)
            return &info;
    return nullptr;
}

bool apply_flag(CliOptions& o, std::string_view arg)
{
    if (arg == "--json")
        o.json = true;
    else if (arg == "-c" || arg == "--copy")
        o.copy = true;
    else if (arg == "--stdout")
        o.copy = false;
    else if (arg == "--generate")
        o.generate = true;
    else if (arg == "--password-stdin")
        o.password_stdin = true;
    else
        return false;
    return true;
}

Status apply_value(CliOptions& o, const ValueOptionInfo& info, const std::string& value)
{
    switch (info.which) {
    case ValueOption::server: o.server = value; break;
    case ValueOption::key: o.key = value; break;
    case ValueOption::field: o.field = value; break;
    case ValueOption::username: o.username = value; break;
    case ValueOption::url: o.url = value; break;
    case ValueOption::length: {
        unsigned long long n = 0;
        if (!parse_u64(value, n))
            return fail(std::string(info.missing));
        o.length = n;
        break;
    }
    }
    return {};
}

} // namespace

Result<CliOptions> parse_cli_options(const std::vector<std::string>& args)
{
    CliOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto* info = find_value_option(arg)) {
            if (i + 1 == args.size())
                return fail(std::string(info->missing));
            if (auto applied = apply_value(o, *info, args[++i]); !applied)
                return fail(applied.error());
        } else if (!apply_flag(o, arg)) {
            o.words.push_back(arg);
        }
    }
    return o;
}

std::string operand_text(const CliOptions& options)
{
    std::string text;
    for (std::size_t i = 1; i < options.words.size(); ++i) {
        if (i > 1)
            text.push_back(' ');
        text.append(options.words[i]);
    }
    return text;
}

Status require_utf8_arguments(const CliOptions& options)
{
    bool valid = is_valid_utf8(options.username) && is_valid_utf8(options.url);
    for (const auto& word : options.words)
        valid = valid && is_valid_utf8(word);
    if (!valid)
        return fail(std::string(NOT_UTF8_ARGUMENTS));
    return {};
}

} // namespace tavro::cli
