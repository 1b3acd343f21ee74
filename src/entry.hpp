#pragma once
// The program entry: which face runs for an argument list.

#include <string>
#include <vector>

namespace tavro {

enum class Face { command_line, tray };

Face choose_face(const std::vector<std::string>& args);

// Loads the tray library and runs it; returns the process exit code.
int run_tray(const std::vector<std::string>& args);

} // namespace tavro
