#pragma once
#include "common/result.hpp"

#include <string>

namespace tavro::platform {

// The folder of the running executable.
std::string executable_dir();

// Loads a shared library of the program (beside the executable, else in the
// install's ../lib folder) and finds a symbol in it; the error is the loader's text.
[[nodiscard]] Result<void*> load_companion_symbol(const std::string& library, const std::string& symbol);

} // namespace tavro::platform
