#include "cli/io.hpp"

#include "platform/fdio.hpp"

#include <string>

namespace tavro::cli {

Status write_out(const Io& io, std::string_view text) { return platform::write_all(io.out_fd, text); }

Status write_out_line(const Io& io, std::string_view text)
{
    std::string line(text);
    line.push_back('\n');
    return platform::write_all(io.out_fd, line);
}

void write_err_line(const Io& io, std::string_view text)
{
    std::string line(text);
    line.push_back('\n');
    (void)platform::write_all(io.err_fd, line);
}

} // namespace tavro::cli
