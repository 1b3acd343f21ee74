#pragma once
// The user's settings and their file.

#include "common/json.hpp"
#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

struct Settings {
    std::string server_url;
    std::string key_source; // "file" or "agent"
    std::string key_path;
    std::string agent_key;
    std::uint64_t clear_seconds = 30;
};

enum class SettingsField { server_url, key_source, key_path, agent_key, clear_seconds };

inline constexpr std::uint64_t DEFAULT_CLEAR_SECONDS = 30;
inline constexpr std::uint64_t MAX_CLEAR_SECONDS = 600;

std::string_view default_server_url();

std::string config_path();
Settings default_settings();
Settings load_settings(); // never fails
Settings normalize_settings(Settings settings);
[[nodiscard]] Status validate_settings(const Settings& settings);
[[nodiscard]] Status store_settings(const Settings& settings);

// Reads a Settings from a parsed JSON value (object or array form).
[[nodiscard]] Result<Settings> settings_from_value(const Json& value);
// Reads the settings file text by the file's rules (also: a field given twice is invalid).
[[nodiscard]] Result<Settings> settings_from_text(std::string_view text);

std::string settings_to_json(const Settings& settings);        // compact
std::string settings_file_text(const Settings& settings);      // the file's exact bytes
std::optional<SettingsField> settings_field_from_str(std::string_view key);
std::string_view settings_expecting();

// config.json -> config.json.tmp; "name" -> "name.json.tmp".
std::string temp_path_for(const std::string& path);

} // namespace tavro
