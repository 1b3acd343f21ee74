/*
 * Loads, checks and saves the user's settings as a JSON record in a file whose path an environment
 * variable can override. Reading goes read_settings_file, settings_from_text (parse, duplicate-key
 * check, record reader writing onto the defaults), a NUL check on the key path, then
 * normalize_settings; a missing file gives the defaults, any other failure a SettingsProblem.
 * Saving goes through update_settings, which applies a change to the stored settings twice: once
 * unlocked to refuse early, then again under a folder lock on the link-resolved file before it is
 * replaced through a temporary file. Validation is applied only on saving, not to what is loaded.
 */
#include "config/settings.hpp"

#include "common/facts.hpp"
#include "common/json_record.hpp"
#include "common/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "url/url.hpp"

#include <algorithm>
#include <array>

namespace tavro::config {

namespace {

// When this variable is set, its value is the settings path and the default location is not used.
constexpr std::string_view CONFIG_ENV = "TAVRO_CONFIG";
constexpr std::string_view SETTINGS_DESCRIPTION = "struct Settings";
// Must equal the number of names in SETTINGS_SHAPE; an array with more elements than this is
// refused outright.
constexpr std::size_t FIELD_COUNT = 5;
// The system cuts a path at its first NUL: such a path would open another,
// shorter one, so it names no file at all.
constexpr std::string_view KEY_PATH_NUL = "Sleutelpad mag geen NUL-teken bevatten.";
// Shown in parentheses inside the problem text when a stored file holds such a path; KEY_PATH_NUL
// is the message when a change would store one.
constexpr std::string_view KEY_PATH_NUL_REASON = "sleutelpad bevat een NUL-teken";

constexpr std::string_view KEY_SOURCE_FILE = "file";
constexpr std::string_view KEY_SOURCE_AGENT = "agent";

// No member is required: an absent one keeps its default.
constexpr JsonRecordShape<FIELD_COUNT> SETTINGS_SHAPE = {
    {"server_url", "key_source", "key_path", "agent_key", "clear_seconds"}, {}, {}};

Status set_text_field(std::string& field, const JsonItem& value)
{
    auto text = json_text(value);
    if (!text)
        return fail(std::move(text.error()));
    field.assign(*text);
    return {};
}

// Never fails on an unknown name: any text other than "file" selects the agent.
Status set_key_source(KeySource& field, const JsonItem& value)
{
    auto text = json_text(value);
    if (!text)
        return fail(std::move(text.error()));
    field = key_source_from_text(*text);
    return {};
}

// Each case returns; the final return is reached only for a value outside the enumeration.
Status set_field(Settings& s, SettingsField field, const JsonItem& value)
{
    switch (field) {
    case SettingsField::server_url:
        return set_text_field(s.server_url, value);
    case SettingsField::key_source:
        return set_key_source(s.key_source, value);
    case SettingsField::key_path:
        return set_text_field(s.key_path, value);
    case SettingsField::agent_key:
        return set_text_field(s.agent_key, value);
    case SettingsField::clear_seconds:
        // A value that is not an unsigned 64-bit integer is reported with the type name "u64".
        if (!json_get_u64(value, s.clear_seconds))
            return fail(json_invalid_type(value, "u64"));
        return {};
    }
    return {};
}

std::string trimmed(std::string_view text)
{
    return std::string(trim_ws(text));
}

bool names_no_file(std::string_view path)
{
    return path.find('\0') != std::string_view::npos;
}

// Only the part after the last '/': "/home/u/config.json" gives "config.json", a path without '/'
// is returned whole.
std::string file_name_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string problem_text(const std::string& path, const SettingsProblem& problem)
{
    // Gives, for instance, "Instellingen in /p/config.json zijn ongeldig (reden)", with
    // "onleesbaar" instead when the file could not be read.
    return "Instellingen in " + path + (problem.unreadable ? " zijn onleesbaar (" : " zijn ongeldig (") +
           problem.reason + ")";
}

// The refusal to save over a file that holds something the user may want back.
std::string refusal_text(const std::string& path, const SettingsProblem& problem)
{
    return problem_text(path, problem) + "; herstel of verwijder het bestand.";
}

std::string too_large_text()
{
    // The limit in whole MiB, rounded down by the shift.
    return "groter dan " + std::to_string(MAX_SETTINGS_FILE_SIZE >> 20) + " MiB";
}

// The stored settings, normalised; the defaults when there is no file; the
// problem when a file exists that cannot be used.
std::expected<Settings, SettingsProblem> read_settings_file(const std::string& path)
{
    // A missing file is no problem and gives the defaults; an unreadable one keeps the system's
    // text and is marked unreadable; a file over the limit is marked invalid.
    auto text = platform::read_regular_file(path, MAX_SETTINGS_FILE_SIZE);
    if (!text) {
        switch (text.error().kind) {
        case platform::FileError::Kind::missing:
            return default_settings();
        case platform::FileError::Kind::unreadable:
            return std::unexpected(SettingsProblem{true, std::move(text.error().text)});
        case platform::FileError::Kind::too_large:
            return std::unexpected(SettingsProblem{false, too_large_text()});
        }
    }
    // Checked before parsing, so text that is not UTF-8 is described by the fixed text rather than
    // by the JSON reader.
    if (!is_valid_utf8(*text))
        return std::unexpected(SettingsProblem{false, std::string(platform::NOT_UTF8_TEXT)});
    auto settings = settings_from_text(*text);
    if (!settings)
        return std::unexpected(SettingsProblem{false, std::move(settings.error())});
    // Checked after parsing because a JSON string can carry a NUL as an escape.
    if (names_no_file(settings->key_path))
        return std::unexpected(SettingsProblem{false, std::string(KEY_PATH_NUL_REASON)});
    return normalize_settings(std::move(*settings));
}

// The settings stored at file with change applied, normalised and validated;
// a refusal names the settings path the user knows.
Result<Settings> changed_settings(const std::string& file, const std::string& shown,
                                  const std::function<void(Settings&)>& change)
{
    // An unusable file refuses the change, so a save never overwrites what the user may want back.
    auto stored = read_settings_file(file);
    if (!stored)
        return fail(refusal_text(shown, stored.error()));
    // The change works on the stored settings, so fields it does not touch keep the file's values.
    change(*stored);
    Settings s = normalize_settings(std::move(*stored));
    if (auto valid = validate_settings(s); !valid)
        return fail(std::move(valid.error()));
    return s;
}

} // namespace

std::string_view default_server_url()
{
    return DEFAULT_SERVER_URL;
}

std::string_view key_source_name(KeySource source)
{
    return source == KeySource::file ? KEY_SOURCE_FILE : KEY_SOURCE_AGENT;
}

KeySource key_source_from_text(std::string_view text)
{
    // Trimmed but case-sensitive: " file " selects the file, "File" the agent.
    return trim_ws(text) == KEY_SOURCE_FILE ? KeySource::file : KeySource::agent;
}

std::optional<KeySource> key_source_named(std::string_view name)
{
    // Unlike key_source_from_text, only the exact names are accepted; anything else gives no
    // source.
    if (name == KEY_SOURCE_FILE)
        return KeySource::file;
    if (name == KEY_SOURCE_AGENT)
        return KeySource::agent;
    return std::nullopt;
}

std::string config_path()
{
    if (auto env = platform::get_env(CONFIG_ENV.data()))
        return *env;
    return platform::join_path(platform::join_path(platform::config_base_dir(), "tavro"), "config.json");
}

std::string config_path_text()
{
    // The path's bytes need not be UTF-8, so the shown form repairs them with U+FFFD.
    return lossy_utf8(config_path());
}

Settings default_settings()
{
    Settings s;
    s.server_url = std::string(DEFAULT_SERVER_URL);
    s.key_source = KeySource::agent;
    // Without a home folder the key path stays empty, which validation accepts only while the
    // source is the agent.
    if (auto home = platform::home_dir())
        s.key_path = platform::join_path(platform::join_path(*home, ".ssh"), "id_ed25519");
    s.clear_seconds = DEFAULT_CLEAR_SECONDS;
    return s;
}

Result<Settings> settings_from_value(const Json& value)
{
    // An array too long for the record is refused before its elements are
    // looked at.
    if (value.is_array() && value.size() > FIELD_COUNT)
        return fail(json_invalid_length(value.size(), JSON_EXPECT_FEWER));
    // The record reader writes onto the defaults, so an absent member keeps its default.
    Settings s = default_settings();
    JsonRecordReader record(SETTINGS_SHAPE);
    auto read = record.read(value, SETTINGS_DESCRIPTION, [&s](std::size_t field, const JsonItem& item) {
        // The reader's field index is cast straight to SettingsField, so the order of the names in
        // SETTINGS_SHAPE must match that enumeration's order.
        return set_field(s, static_cast<SettingsField>(field), item);
    });
    if (!read)
        return fail(std::move(read.error()));
    return s;
}

Result<Settings> settings_from_text(std::string_view text)
{
    auto value = parse_json(text);
    if (!value)
        return fail(value.error());
    if (value->is_object()) {
        // A parsed object keeps only the last of a repeated key; the file rule
        // is stricter, so the repeat is looked for in the text itself.
        for (const auto& key : repeated_top_level_keys(text))
            if (settings_field_from_str(key))
                return fail("duplicate field `" + key + "`");
    }
    return settings_from_value(*value);
}

Settings load_settings()
{
    // The problem, if any, is dropped; load_stored_settings keeps it for a caller that shows a
    // notice.
    return load_stored_settings().settings;
}

StoredSettings load_stored_settings()
{
    auto read = read_settings_file(config_path());
    if (!read)
        return {default_settings(), std::move(read.error())};
    return {std::move(*read), std::nullopt};
}

std::string settings_problem_notice(const std::string& path, const SettingsProblem& problem)
{
    return problem_text(path, problem) + "; standaardwaarden gebruikt.";
}

Settings normalize_settings(Settings s)
{
    std::string url = trimmed(s.server_url);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    s.server_url = url.empty() ? std::string(DEFAULT_SERVER_URL) : std::move(url);
    s.key_path = trimmed(s.key_path);
    s.agent_key = trimmed(s.agent_key);
    // Zero stands for the default; any value is then capped at MAX_CLEAR_SECONDS.
    if (s.clear_seconds == 0)
        s.clear_seconds = DEFAULT_CLEAR_SECONDS;
    s.clear_seconds = std::min(s.clear_seconds, MAX_CLEAR_SECONDS);
    return s;
}

Status validate_settings(const Settings& s)
{
    auto url = url::parse_url(s.server_url);
    if (!url)
        return fail("Server-URL is geen geldige URL.");
    if (!url::is_allowed_server_url(*url))
        return fail("Gebruik https:// (http mag alleen voor localhost).");
    if (s.key_source == KeySource::file && s.key_path.empty())
        return fail("Kies een sleutelbestand.");
    // Whatever the key source: unlocking opens the key path all the same.
    if (names_no_file(s.key_path))
        return fail(std::string(KEY_PATH_NUL));
    return {};
}

std::string temp_path_for(const std::string& path)
{
    // The extension is looked for in the file name only, so a dot in a folder name is ignored.
    std::string name = file_name_of(path);
    auto dot = name.find_last_of('.');
    // "config" becomes "config.json.tmp" and a dotfile such as ".tavrorc" keeps its name;
    // otherwise the extension is replaced: "settings.conf" becomes "settings.json.tmp".
    if (dot == std::string::npos || dot == 0)
        return path + ".json.tmp";
    return path.substr(0, path.size() - (name.size() - dot)) + ".json.tmp";
}

Status store_settings(const Settings& settings)
{
    // Validated up front so an invalid value is refused before the file is read; the whole stored
    // record is then replaced by these settings.
    if (auto valid = validate_settings(normalize_settings(settings)); !valid)
        return valid;
    return update_settings([&settings](Settings& stored) { stored = settings; });
}

Status update_settings(const std::function<void(Settings&)>& change)
{
    const std::string path = config_path();
    const std::string shown = lossy_utf8(path);
    // A first look without the lock: an invalid change or an unusable file
    // is refused before any folder is made.
    if (auto first = changed_settings(path, shown, change); !first)
        return fail(std::move(first.error()));
    const std::string parent = platform::parent_dir(path);
    if (auto made = platform::create_dirs(parent); !made)
        return fail("Kan " + lossy_utf8(parent) + " niet maken: " + made.error());
    // A settings file that is a link (into a dotfiles folder, say) stays one:
    // the new text replaces the file the link points to.
    auto target = platform::resolve_links(path);
    if (!target)
        return fail("Kan instellingen niet opslaan: " + target.error());
    // The lock is taken on the folder of the resolved file, where the replacement is written.
    auto lock = platform::FolderLock::take(platform::parent_dir(*target));
    if (!lock)
        return fail("Kan instellingen niet opslaan: " + lock.error());
    // Read again under the lock, so a change saved by another writer in between is kept and only
    // this change is laid over it.
    auto s = changed_settings(*target, shown, change);
    if (!s)
        return fail(std::move(s.error()));
    // The new text goes through a temporary file beside the target, named by temp_path_for.
    if (auto saved = platform::replace_file(*lock, *target, temp_path_for(*target), settings_file_text(*s));
        !saved)
        return fail("Kan instellingen niet opslaan: " + saved.error());
    return {};
}

namespace {
// Writes every field, in the same order as the names in SETTINGS_SHAPE.
JsonRecordWriter settings_record(const Settings& s)
{
    JsonRecordWriter w;
    w.add_string("server_url", s.server_url);
    w.add_string("key_source", key_source_name(s.key_source));
    w.add_string("key_path", s.key_path);
    w.add_string("agent_key", s.agent_key);
    w.add_uint("clear_seconds", s.clear_seconds);
    return w;
}
} // namespace

std::string settings_to_json(const Settings& s)
{
    return settings_record(s).compact();
}

std::string settings_file_text(const Settings& s)
{
    // The same record as settings_to_json, laid out for the file.
    return settings_record(s).pretty(0);
}

std::optional<SettingsField> settings_field_from_str(std::string_view key)
{
    // The shape's field index is cast to SettingsField the same way the reader's index is.
    if (auto field = SETTINGS_SHAPE.field(key))
        return static_cast<SettingsField>(*field);
    return std::nullopt;
}

std::string_view settings_expecting()
{
    return SETTINGS_DESCRIPTION;
}

} // namespace tavro::config
