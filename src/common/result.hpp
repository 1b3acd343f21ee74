#pragma once
// Errors are values: a fallible operation yields its result or the text that the
// user will see, unchanged, at the edge (the console or the page). The program's
// own texts are Dutch; what they pass on is not the program's and stays as it
// comes: the system's error texts (in the user's language, with " (os error N)"),
// the input-output layer's fixed texts ("failed to write whole buffer", "stream
// did not contain valid UTF-8"), and the JSON reader's texts ("missing field
// `name`"), which only a malformed page argument or settings file brings out.

#include <expected>
#include <string>
#include <utility>

namespace tavro {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message)
{
    return std::unexpected<std::string>(std::move(message));
}

} // namespace tavro
