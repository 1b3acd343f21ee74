#include "common/error_line.hpp"

#include "lazy/lazy_library.hpp"

#include <cstdio>

namespace tavro {

// The floor below cannot read the program's name, so it has its own copy.
static_assert(lazy::ERROR_LINE_PREFIX == ERROR_LINE_PREFIX);

std::string error_line(std::string_view message)
{
    std::string line;
    line.reserve(ERROR_LINE_PREFIX.size() + message.size() + 1);
    line.append(ERROR_LINE_PREFIX);
    line.append(message);
    return line;
}

void print_error_line(std::string_view message)
{
    std::string line = error_line(message);
    line.push_back('\n');
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace tavro
