/*
 * Writes the command line's output to the descriptors held in Io, each write handed whole to
 * platform::write_all. Text from elsewhere goes through shown, which escapes control characters
 * only when that descriptor is a terminal; ShownOut asks that once and reuses the answer. JSON
 * lines are built in a SecretString, with C1 controls escaped only at a terminal.
 */
#include "cli/io.hpp"

#include "common/text.hpp"
#include "platform/fdio.hpp"
#include "platform/tty.hpp"

#include <string>

namespace tavro::cli {

Status write_out(const Io& io, std::string_view text)
{
    return platform::write_all(io.out_fd, text);
}

Status write_out_line(const Io& io, std::string_view text)
{
    std::string line(text);
    line.push_back('\n');
    return platform::write_all(io.out_fd, line);
}

Status write_json_line(const Io& io, std::string_view json)
{
    SecretString line;
    // In one piece: a list of 100,000 entries grown step by step is copied,
    // and wiped, at each step.
    line.reserve(json.size() + 1);
    if (platform::is_terminal(io.out_fd))
        append_json_with_c1_escaped(line, json);
    else
        line.append(json);
    line.push_back('\n');
    return platform::write_all(io.out_fd, line.view());
}

namespace {
std::string shown(bool terminal, std::string_view text)
{
    return terminal ? escape_controls(text) : std::string(text);
}
} // namespace

std::string shown_out(const Io& io, std::string_view text)
{
    return ShownOut(io)(text);
}

ShownOut::ShownOut(const Io& io) : terminal_(platform::is_terminal(io.out_fd)) {}

std::string ShownOut::operator()(std::string_view text) const
{
    return shown(terminal_, text);
}

void write_err_line(const Io& io, std::string_view text)
{
    // Standard error is checked on its own, so its escaping does not follow whether standard
    // output is a terminal.
    std::string line = shown(platform::is_terminal(io.err_fd), text);
    line.push_back('\n');
    (void)platform::write_all(io.err_fd, line);
}

} // namespace tavro::cli
