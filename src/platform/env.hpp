#pragma once
#include <optional>
#include <string>

namespace tavro::platform {

// The variable's value when set and valid UTF-8; otherwise nothing.
std::optional<std::string> get_env(const char* name);
// The variable's value as the bytes it holds (a path need not be UTF-8); nothing when unset.
std::optional<std::string> get_env_bytes(const char* name);

// The user's home folder: $HOME, else the password database; nothing when neither.
std::optional<std::string> home_dir();

// The folder for per-user settings: $XDG_CONFIG_HOME, else $HOME/.config, else
// ".". A path, so its bytes as given, UTF-8 or not.
std::string config_base_dir();

} // namespace tavro::platform
