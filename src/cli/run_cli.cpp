#include "cli/run_cli.hpp"

#include "cli/add_command.hpp"
#include "cli/command_table.hpp"
#include "cli/config_command.hpp"
#include "cli/get_command.hpp"
#include "cli/io.hpp"
#include "cli/key_command.hpp"
#include "cli/options.hpp"
#include "cli/search_command.hpp"
#include "cli/usage.hpp"
#include "common/error_line.hpp"
#include "common/facts.hpp"
#include "config/settings.hpp"

#include <new>
#include <string_view>

namespace tavro::cli {

using config::config_path_text;
using config::load_stored_settings;
using config::normalize_settings;
using config::Settings;
using config::settings_problem_notice;
using config::StoredSettings;

namespace {

// The stored settings with this call's --server and --key applied; never written.
Settings settings_for_call(const CliOptions& o, Settings s)
{
    if (o.server)
        s.server_url = *o.server;
    if (o.key) {
        // --key agent names the agent; any other value is a key file's path.
        if (config::key_source_named(*o.key) == config::KeySource::agent) {
            s.key_source = config::KeySource::agent;
        } else {
            s.key_source = config::KeySource::file;
            s.key_path = *o.key;
        }
    }
    return normalize_settings(std::move(s));
}

std::vector<std::string> words_after_command(const CliOptions& o)
{
    return {o.words.begin() + (o.words.empty() ? 0 : 1), o.words.end()};
}

// The settings file is read once per call. A file that exists but cannot be
// used gives the defaults, and the user is told, since every command then
// works with a server and a key that the user did not choose.
StoredSettings stored_settings(const Io& io)
{
    StoredSettings stored = load_stored_settings();
    if (stored.problem)
        write_err_line(io, settings_problem_notice(config_path_text(), *stored.problem));
    return stored;
}

Status run_command(CliCommand command, const CliOptions& o, const Settings& stored, const Settings& settings,
                   const Io& io)
{
    switch (command) {
    case CliCommand::help:
        return write_out(io, help_text());
    case CliCommand::version:
        return write_out(io, version_line());
    case CliCommand::key:
        return key_command(settings, io);
    case CliCommand::search:
        return search_command(o, settings, io);
    case CliCommand::get:
        return get_command(o, settings, io);
    case CliCommand::add:
        return add_command(o, settings, io);
    case CliCommand::config:
        return config_command(words_after_command(o), stored, io);
    }
    return {};
}

Status dispatch(const CliOptions& o, const Settings& stored, const Settings& settings, const Io& io)
{
    const std::string_view word = o.words.empty() ? std::string_view("help") : o.words.front();
    const CliCommandSpec* spec = find_cli_command(word);
    if (spec == nullptr)
        return fail("Onbekend commando " + std::string(word) + ". Zie `tavro --help`.");
    return run_command(spec->command, o, stored, settings, io);
}

int run_call(const std::vector<std::string>& args, const Io& io)
{
    auto options = parse_cli_options(args);
    if (!options) {
        write_err_line(io, error_line(options.error()));
        return EXIT_COMMAND_FAILED;
    }
    const StoredSettings stored = stored_settings(io);
    const Settings settings = settings_for_call(*options, stored.settings);
    if (auto done = dispatch(*options, stored.settings, settings, io); !done) {
        write_err_line(io, error_line(done.error()));
        return EXIT_COMMAND_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int run_cli(const std::vector<std::string>& args, const Io& io)
{
    // Every input is bounded, but the memory may still run out (a limit set by
    // the user, a machine under pressure): that ends the call as an error.
    try {
        return run_call(args, io);
    } catch (const std::bad_alloc&) {
        write_err_line(io, error_line("Onvoldoende geheugen."));
        return EXIT_COMMAND_FAILED;
    }
}

int run_cli(const std::vector<std::string>& args)
{
    return run_cli(args, Io{});
}

} // namespace tavro::cli
