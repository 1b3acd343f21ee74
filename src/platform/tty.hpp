#pragma once
#include "common/result.hpp"
#include "common/secret.hpp"

#include <cstddef>
#include <string_view>

namespace tavro::platform {

// Writes the prompt to the controlling terminal, reads one line with echo off
// and returns it without its line end. Echo is restored on every path, also
// when the user interrupts. The error is the system's text.
[[nodiscard]] Result<SecretString> prompt_no_echo(std::string_view prompt);

bool is_terminal(int fd);

// Reads all of standard input, but no more than max_bytes + 1 bytes (more
// than max_bytes: the input is longer than the caller takes). The error is
// the system's text.
[[nodiscard]] Result<SecretString> read_stdin_all(std::size_t max_bytes);

} // namespace tavro::platform
