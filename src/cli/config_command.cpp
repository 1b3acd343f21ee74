/*
 * Shows the stored settings as label and value lines, and changes one setting by its key. A set
 * first applies the change to a scratch Settings, which checks the key and parses the value, and
 * then checks that the value is UTF-8. Only after both pass does it call update_settings, whose
 * callback applies the same change to the settings read there. config_command chooses show for no
 * words or "show", set for "set", and fails on any other first word.
 */
#include "cli/config_command.hpp"

#include "cli/options.hpp"
#include "common/text.hpp"
#include "config/settings.hpp"

#include <array>
#include <string_view>

namespace tavro::cli {

using config::config_path_text;
using config::Settings;
using config::update_settings;

namespace {

// Labels are padded with spaces to this width, so "key-source" (10 characters) gets 5 spaces and
// the values line up; the longest label, "clear-seconds", is 13.
constexpr std::size_t LABEL_WIDTH = 15;

std::string labelled(std::string_view label, std::string_view value)
{
    std::string line(label);
    // resize pads a shorter label and would cut a longer one to 15 characters.
    line.resize(LABEL_WIDTH, ' ');
    line.append(value);
    line.push_back('\n');
    return line;
}

Status show(const Settings& s, const Io& io)
{
    const ShownOut shown(io);
    std::string text = labelled("bestand", shown(config_path_text()));
    text += labelled("server", shown(s.server_url));
    text += labelled("key-source", config::key_source_name(s.key_source));
    text += labelled("key-path", shown(s.key_path));
    // An empty agent-key is shown as a description, not as an empty column.
    text += labelled("agent-key", s.agent_key.empty() ? "(eerste ed25519)" : shown(s.agent_key));
    text += labelled("clear-seconds", std::to_string(s.clear_seconds));
    return write_out(io, text);
}

// A value given as several arguments is joined with single spaces, so `config set key-path My
// Keys` stores "My Keys". With only a key given, the value is empty.
std::string join_from(const std::vector<std::string>& words, std::size_t first)
{
    std::string text;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first)
            text.push_back(' ');
        text.append(words[i]);
    }
    return text;
}

Status apply(Settings& s, const std::string& key, const std::string& value)
{
    if (key == "server")
        s.server_url = value;
    else if (key == "key-source")
        s.key_source = config::key_source_from_text(value);
    else if (key == "key-path")
        s.key_path = value;
    else if (key == "agent-key")
        s.agent_key = value;
    else if (key == "clear-seconds") {
        unsigned long long n = 0;
        // A value that is not a number rejects the whole set before anything is stored.
        if (!parse_u64(value, n))
            return fail("clear-seconds moet een getal zijn");
        s.clear_seconds = n;
    } else
        return fail("Onbekende instelling " + key + ".");
    return {};
}

Status set(const std::vector<std::string>& words, const Io& io)
{
    // Two words are needed: "set" and the key.
    if (words.size() < 2)
        return fail("config set SLEUTEL WAARDE");
    const std::string& key = words[1];
    const std::string value = join_from(words, 2);
    // Checked once on a scratch copy, so that the change applied under the
    // lock cannot fail.
    Settings scratch;
    if (auto applied = apply(scratch, key, value); !applied)
        return applied;
    // Written as it is, a value that is not UTF-8 would make the file unreadable.
    if (!is_valid_utf8(value))
        return fail(std::string(NOT_UTF8_ARGUMENTS));
    // The callback ignores apply's result, because the scratch run with the same key and value has
    // already succeeded.
    if (auto stored = update_settings([&](Settings& s) { (void)apply(s, key, value); }); !stored)
        return stored;
    write_err_line(io, "Opgeslagen.");
    return {};
}

} // namespace

Status config_command(const std::vector<std::string>& words, const Settings& stored, const Io& io)
{
    if (words.empty() || words[0] == "show")
        return show(stored, io);
    if (words[0] == "set")
        return set(words, io);
    return fail("Onbekend: config " + words[0]);
}

} // namespace tavro::cli
