#pragma once
// Errors are values: a fallible operation yields its result or the Dutch text that
// the user will see, unchanged, at the edge (the console or the page).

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
