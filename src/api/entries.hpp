#pragma once
// The vault's entry records and their JSON: read from replies of the service and
// from the page's arguments, written for the page (compact) and the console
// (indented).
//
// Reading follows the JSON rules of the program: unknown keys are ignored,
// optional texts default to empty, null is never a text, integers must be plain
// and fit their type. A reading error yields no partial record.

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavro::api {

struct EntryMeta {
    std::int64_t id = 0;
    std::string name;
    std::string username;
    std::string url;
    std::string updated_at; // the service's text, not parsed

    bool operator==(const EntryMeta&) const = default;
};

// A fetched entry: its listing and its password.
struct Entry {
    EntryMeta meta;
    SecretString password;
};

// An entry to create. Nothing is trimmed here; create_entry trims when it sends.
struct NewEntry {
    std::string name;
    std::string username;
    std::string url;
    SecretString password;
};

// How an entry to fetch is named: by id, or by a name borrowed from the caller.
using EntryRef = std::variant<std::int64_t, std::string_view>;

enum class EntryMetaField { id, name, username, url, updated_at };
enum class NewEntryField { name, username, url, password };

inline constexpr std::string_view ENTRY_META_EXPECTING = "struct EntryMeta";
inline constexpr std::string_view ENTRY_META_SEQ_EXPECTING = "struct EntryMeta with 5 elements";
inline constexpr std::string_view ENTRY_EXPECTING = "struct Entry";
inline constexpr std::string_view NEW_ENTRY_EXPECTING = "struct NewEntry";
inline constexpr std::string_view NEW_ENTRY_SEQ_EXPECTING = "struct NewEntry with 4 elements";

inline constexpr std::size_t ENTRY_META_ELEMENTS = 5;
inline constexpr std::size_t NEW_ENTRY_ELEMENTS = 4;

std::string_view entry_meta_expecting() noexcept;
std::string_view entry_expecting() noexcept;
std::string_view new_entry_expecting() noexcept;

// Exact, case-sensitive key mappings; nullopt for keys of no member.
std::optional<EntryMetaField> entry_meta_field_from_str(std::string_view key) noexcept;
std::optional<EntryMetaField> entry_meta_field_from_bytes(std::span<const std::uint8_t> key) noexcept;
std::optional<NewEntryField> new_entry_field_from_str(std::string_view key) noexcept;

// Readers of a parsed value (an object, or the array form where there is one).
// The error is the reader's own text, naming the record by its description.
[[nodiscard]] Result<EntryMeta> entry_meta_from_value(const Json& value);
// Consumes the value: the password text inside it is wiped once copied.
[[nodiscard]] Result<Entry> entry_from_value(Json&& value);
[[nodiscard]] Result<NewEntry> new_entry_from_value(Json&& value);

// Overwrites the text of a parsed string value (a password, a passphrase) when
// its reader is done with it, on every path: the JSON library's strings release
// their memory unwiped. Watches nothing, or a value that outlives the wiper.
class JsonTextWiper {
public:
    JsonTextWiper() = default;
    JsonTextWiper(const JsonTextWiper&) = delete;
    JsonTextWiper& operator=(const JsonTextWiper&) = delete;
    ~JsonTextWiper();
    void watch(Json* value) noexcept { value_ = value; }

private:
    Json* value_ = nullptr;
};

// A copy of the text of a string value, to be wiped when dropped; the value
// itself is left to a JsonTextWiper.
[[nodiscard]] SecretString take_secret_text(const Json& value);

// Writers in member order: id, name, username, url, updated_at.
std::string entry_meta_to_json(const EntryMeta& meta);
// Indented form at nesting depth `depth` (the opening brace is not indented).
std::string entry_meta_to_json_pretty(const EntryMeta& meta, int depth = 0);
// A list in compact form: "[" records separated by "," "]".
std::string entry_list_to_json(std::span<const EntryMeta> entries);
// A list in indented form: each record at depth 1 on its own line; "[]" when empty.
std::string entry_list_to_json_pretty(std::span<const EntryMeta> entries);
// The same for a list of references (the console's search result, which does
// not copy the records).
std::string entry_list_to_json_pretty(std::span<const EntryMeta* const> entries);

// A JSON object value (its keys come out sorted when written).
Json entry_meta_to_value(const EntryMeta& meta);

} // namespace tavro::api
