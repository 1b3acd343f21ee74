#pragma once
// The vault's entry records and their JSON: read from replies of the service and
// from the page's arguments, written for the page (compact) and the console
// (indented).
//
// Reading follows the JSON rules of the program: unknown keys are ignored,
// optional texts default to empty, null is never a text, integers must be plain
// and fit their type. A reading error yields no partial record.

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/json_stream.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

#include <array>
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

// An EntryMeta read member by member (common/json_record.hpp), the one set of
// rules for a parsed value and for a record read straight from the text.
// Members are handed over as they come. The finish that fits the form gives
// the record, or the reader's text for the fault that a parsed value meets
// first. A reader serves one record.
class EntryMetaReader {
public:
    EntryMetaReader() noexcept;

    // Object form: the value of the member named by field.
    void member(EntryMetaField field, const JsonItem& value);
    // Array form: the next element.
    void element(const JsonItem& value);

    [[nodiscard]] Result<EntryMeta> finish_object();
    [[nodiscard]] Result<EntryMeta> finish_array();
    // A parsed value in either form, or the fault of any other value.
    [[nodiscard]] Result<EntryMeta> read(const Json& value);

private:
    [[nodiscard]] Status set_member(EntryMetaField field, const JsonItem& value);
    [[nodiscard]] Result<EntryMeta> finished(Status read);

    JsonRecordReader record_;
    std::int64_t id_ = 0;
    std::string name_;
    std::string username_;
    std::string url_;
    std::string updated_at_;
};

// The vault's list of entries, a JSON array of EntryMeta, read as the text
// streams past: told the array's own value and everything in it. No partial
// list: the first element that does not read spoils the whole.
class EntryMetaListReader final : public JsonListener {
public:
    // Room is made for this many entries at the start: a list of 100,000
    // grown step by step is moved several times, each time into fresh memory.
    explicit EntryMetaListReader(std::size_t expected_entries = 0);

    void value(const JsonItem& item) override;
    void key(std::string_view key) override;
    void end() override;

    // Whether the array's value has been told to its end.
    bool complete() const noexcept { return started_ && depth_ == 0; }
    // The entries in the array's order, or the reader's text of the first fault.
    [[nodiscard]] Result<std::vector<EntryMeta>> take();

private:
    void start_element(const JsonItem& item);
    void element_value(const JsonItem& item);
    void finish_element();

    std::size_t expected_entries_;
    int depth_ = 0; // arrays and objects open, the list's own included
    bool started_ = false;
    bool element_is_object_ = false;
    std::optional<EntryMetaField> member_; // of the member whose value comes next
    EntryMetaReader element_;
    std::vector<EntryMeta> entries_;
    std::optional<std::string> fault_;
};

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
