#pragma once
// The program's error lines, "tavro: {message}": its name before the message,
// as the tools of a shell write theirs, so that whoever reads standard error
// (a user, a script, a log) sees whose complaint it is.

#include "common/facts.hpp"
#include "common/joined_text.hpp"

#include <string>
#include <string_view>

namespace tavro {

namespace detail {
inline constexpr std::string_view ERROR_LINE_SEPARATOR = ": ";
} // namespace detail

// What every error line starts with.
inline constexpr std::string_view ERROR_LINE_PREFIX = joined_text<PROGRAM_NAME, detail::ERROR_LINE_SEPARATOR>;

// The line for message, without a line end: the console ends it as its
// terminal needs.
std::string error_line(std::string_view message);

// Writes the line and a line feed to standard error in one piece, for the
// places that have no console of their own (start-up, the tray application).
void print_error_line(std::string_view message);

} // namespace tavro
