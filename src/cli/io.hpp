#pragma once
// The command line's output streams. Commands write through these so that a
// test can hand in pipes; the program uses standard output and standard error.

#include "common/result.hpp"

#include <string>
#include <string_view>

namespace tavro::cli {

struct Io {
    int out_fd = 1;
    int err_fd = 2;
};

// Writes all of text to standard output; the error is the system's text.
[[nodiscard]] Status write_out(const Io& io, std::string_view text);
// Writes text and a line feed to standard output.
[[nodiscard]] Status write_out_line(const Io& io, std::string_view text);
// Writes text and a line feed to standard error (failures are not reportable).
// At a terminal its control characters are shown escaped: an error can carry
// the service's own text.
void write_err_line(const Io& io, std::string_view text);

// JSON text and a line feed to standard output: at a terminal with its C1
// controls escaped (the same JSON value), into a file or a pipe exactly as
// given. Built in a wiping buffer: the JSON may carry a password.
[[nodiscard]] Status write_json_line(const Io& io, std::string_view json);

// Text that comes from elsewhere (the service, a key, a file) as it is
// written to standard output: at a terminal with its control characters shown
// escaped, so that it cannot command the terminal; into a file or a pipe as it is.
std::string shown_out(const Io& io, std::string_view text);

// shown_out for output made of many such texts: whether standard output is a
// terminal is asked once, not once a text.
class ShownOut {
public:
    explicit ShownOut(const Io& io);
    std::string operator()(std::string_view text) const;

private:
    bool terminal_;
};

} // namespace tavro::cli
