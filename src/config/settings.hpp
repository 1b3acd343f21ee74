#pragma once
// The user's settings and their file.

#include "common/json.hpp"
#include "common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::config {

// Where the SSH key comes from. The settings file, the config command and
// the page name it "file" or "agent" (key_source_name).
enum class KeySource { file, agent };

struct Settings {
    std::string server_url;
    KeySource key_source = KeySource::agent;
    std::string key_path;
    std::string agent_key;
    std::uint64_t clear_seconds = 30;
};

// "file" or "agent".
std::string_view key_source_name(KeySource source);
// The source a stored or typed value means: "file" (surrounding white space
// aside) is the key file, anything else the agent.
KeySource key_source_from_text(std::string_view text);
// The source named exactly; nothing for any other text.
std::optional<KeySource> key_source_named(std::string_view name);

enum class SettingsField { server_url, key_source, key_path, agent_key, clear_seconds };

inline constexpr std::uint64_t DEFAULT_CLEAR_SECONDS = 30;
inline constexpr std::uint64_t MAX_CLEAR_SECONDS = 600;

std::string_view default_server_url();

// The most a settings file may hold; far above any real one (a few hundred bytes).
inline constexpr std::size_t MAX_SETTINGS_FILE_SIZE = std::size_t{1} << 20;

// Why an existing settings file cannot be used.
struct SettingsProblem {
    bool unreadable = false; // could not be read at all, rather than read and found invalid
    std::string reason;
};

// The settings as stored, and the problem of a file that exists but could
// not be used (the settings are then the defaults).
struct StoredSettings {
    Settings settings;
    std::optional<SettingsProblem> problem;
};

std::string config_path();
// config_path as it is shown to the user: bytes that are not UTF-8 (a folder
// named in another encoding) as U+FFFD.
std::string config_path_text();
Settings default_settings();
Settings load_settings(); // never fails
// load_settings, with the reason why an existing file gave the defaults.
StoredSettings load_stored_settings();
// "Instellingen in {path} zijn ongeldig ({reason}); standaardwaarden gebruikt."
std::string settings_problem_notice(const std::string& path, const SettingsProblem& problem);
Settings normalize_settings(Settings settings);
[[nodiscard]] Status validate_settings(const Settings& settings);
// Normalises, validates and writes the settings. Refuses to write over a
// settings file that exists but cannot be read or is invalid, which would
// lose what the user wrote there.
[[nodiscard]] Status store_settings(const Settings& settings);
// Reads the stored settings, applies change and stores the result, all under
// the settings folder's lock, so that concurrent updates of different fields
// all land. The same checks and refusals as store_settings.
[[nodiscard]] Status update_settings(const std::function<void(Settings&)>& change);

// Reads a Settings from a parsed JSON value (object or array form).
[[nodiscard]] Result<Settings> settings_from_value(const Json& value);
// Reads the settings file text by the file's rules (also: a field given twice is invalid).
[[nodiscard]] Result<Settings> settings_from_text(std::string_view text);

std::string settings_to_json(const Settings& settings);   // compact
std::string settings_file_text(const Settings& settings); // the file's exact bytes
std::optional<SettingsField> settings_field_from_str(std::string_view key);
std::string_view settings_expecting();

// config.json -> config.json.tmp; "name" -> "name.json.tmp".
std::string temp_path_for(const std::string& path);

} // namespace tavro::config
