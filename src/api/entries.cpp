/*
 * Reads and writes the vault's entry records as JSON. EntryMetaReader applies one set of member
 * rules through JsonRecordReader, whether its members come from a parsed value or from
 * EntryMetaListReader. EntryMetaListReader is a JsonListener that follows the nesting depth of a
 * streamed array and runs a fresh EntryMetaReader for each element. entry_from_value and
 * new_entry_from_value consume a parsed value and point a JsonTextWiper at its password string
 * before reading, so that string is wiped on every return path. Single records are written through
 * JsonRecordWriter, and whole lists are assembled by hand in one reserved buffer.
 */
#include "api/entries.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace tavro::api {

namespace {

constexpr std::string_view EXPECT_I64 = "i64";
constexpr std::string_view EXPECT_LIST = "a sequence";

// The keys follow the order of EntryMetaField, because a field index from this shape is cast
// straight to that enum.
constexpr JsonRecordShape<ENTRY_META_ELEMENTS> ENTRY_META_SHAPE = {
    {"id", "name", "username", "url", "updated_at"}, {true, true}, ENTRY_META_SEQ_EXPECTING};
constexpr JsonRecordShape<NEW_ENTRY_ELEMENTS> NEW_ENTRY_SHAPE = {
    {"name", "username", "url", "password"}, {true, false, false, true}, NEW_ENTRY_SEQ_EXPECTING};
// Index of the password in the array form, used by new_entry_password. It holds because
// NEW_ENTRY_SHAPE lists "password" fourth, as NewEntryField does.
constexpr std::size_t NEW_ENTRY_PASSWORD_POS = static_cast<std::size_t>(NewEntryField::password);

Result<std::int64_t> read_id(const JsonItem& value)
{
    std::int64_t id = 0;
    if (json_get_i64(value, id))
        return id;
    // An unsigned number that json_get_i64 rejects gets the invalid-value text, which names the
    // value. Any other type gets a type error.
    if (value.type == Json::value_t::number_unsigned)
        return fail("invalid value: " + json_describe(value) + ", expected " + std::string(EXPECT_I64));
    return fail(json_invalid_type(value, EXPECT_I64));
}

struct NewEntryParts {
    std::string name;
    std::string username;
    std::string url;
    SecretString password;
};

// Every member of NewEntry is a text, so json_text runs once before the switch. On failure its
// error is returned and the member is left unset.
Status set_new_entry_member(NewEntryParts& parts, NewEntryField field, const JsonItem& value)
{
    auto text = json_text(value);
    if (!text)
        return fail(std::move(text.error()));
    switch (field) {
    case NewEntryField::name:
        parts.name.assign(*text);
        break;
    case NewEntryField::username:
        parts.username.assign(*text);
        break;
    case NewEntryField::url:
        parts.url.assign(*text);
        break;
    case NewEntryField::password:
        parts.password = SecretString(*text);
        break;
    }
    return {};
}

// The password's text inside the parsed value, for its wiper.
Json* new_entry_password(Json& value)
{
    // A missing key, a short array or any other type gives nullptr, which the wiper's destructor
    // treats as nothing to wipe.
    if (value.is_object()) {
        auto it = value.find("password");
        return it == value.end() ? nullptr : &*it;
    }
    if (value.is_array() && value.size() > NEW_ENTRY_PASSWORD_POS)
        return &value[NEW_ENTRY_PASSWORD_POS];
    return nullptr;
}

// The member order here is the order that the hand-built list writers below copy.
JsonRecordWriter entry_meta_record(const EntryMeta& meta)
{
    JsonRecordWriter writer;
    writer.add_int("id", meta.id);
    writer.add_string("name", meta.name);
    writer.add_string("username", meta.username);
    writer.add_string("url", meta.url);
    writer.add_string("updated_at", meta.updated_at);
    return writer;
}

// The keys, quotes, separators and braces of one listed record, and the longest id.
constexpr std::size_t LISTED_RECORD_OVERHEAD = 80;

// Texts that the JSON writer would leave as they are: no quotation mark,
// reverse solidus or control character below U+0020.
bool plain_json_text(std::string_view text) noexcept
{
    // Reading through unsigned char keeps bytes at or above 0x80 from turning negative and failing
    // c < 0x20, so UTF-8 text is passed through unescaped.
    for (unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\')
            return false;
    return true;
}

// key_and_colon carries its leading separator. Only texts that need escaping go through
// json_append_quoted.
void append_text_member(std::string& out, std::string_view key_and_colon, std::string_view text)
{
    out.append(key_and_colon);
    if (!plain_json_text(text)) {
        json_append_quoted(out, text);
        return;
    }
    out.push_back('"');
    out.append(text);
    out.push_back('"');
}

void append_id(std::string& out, std::int64_t id)
{
    // 24 bytes exceed the 20 characters of the lowest int64, so to_chars cannot run out of room
    // and its ptr always ends the digits.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    out.append(digits, end);
}

// This is an estimate: 2 for the brackets, plus the fixed overhead and the raw text lengths of
// each record. Escaped text can outgrow it. For example, id 1 with name "a" and empty texts
// reserves 2+80+1 = 83 bytes and writes 60.
std::size_t list_json_size(std::span<const EntryMeta> entries) noexcept
{
    std::size_t size = 2;
    for (const EntryMeta& e : entries)
        size +=
            LISTED_RECORD_OVERHEAD + e.name.size() + e.username.size() + e.url.size() + e.updated_at.size();
    return size;
}

// The keys, quotes, separators, line feeds and indentation of one record of
// the indented list, its id and the brackets aside.
constexpr std::size_t PRETTY_RECORD_OVERHEAD = 92;

std::size_t decimal_size(std::int64_t id) noexcept
{
    // The minus sign and the first digit are counted first. Comparing against ±10 instead of
    // negating keeps the lowest int64 from overflowing. Example: -123 gives 2, then 3 at -12 and 4
    // at -1, matching "-123".
    std::size_t size = id < 0 ? 2 : 1;
    for (; id <= -10 || id >= 10; id /= 10)
        ++size;
    return size;
}

// Exactly what the indented list takes when no text needs escaping: room
// left over would be wiped, page by page, when the text is freed.
std::size_t pretty_list_json_size(std::span<const EntryMeta* const> entries) noexcept
{
    std::size_t size = 3 + entries.size() - 1; // "[", "\n]" and the commas between records
    for (const EntryMeta* e : entries)
        size += PRETTY_RECORD_OVERHEAD + decimal_size(e->id) + e->name.size() + e->username.size() +
                e->url.size() + e->updated_at.size();
    return size;
}

} // namespace

JsonTextWiper::~JsonTextWiper()
{
    // A password that parsed as a non-string value, such as a number, is left untouched.
    if (value_ == nullptr || !value_->is_string())
        return;
    auto& text = value_->get_ref<std::string&>();
    // The whole buffer: spare room past the text may hold an earlier copy of it.
    secure_wipe(text.data(), text.capacity());
}

SecretString take_secret_text(const Json& value)
{
    // The value must be a string, because get_ref is asked for the string it holds.
    return SecretString(value.get_ref<const std::string&>());
}

std::string_view entry_meta_expecting() noexcept
{
    return ENTRY_META_EXPECTING;
}
std::string_view entry_expecting() noexcept
{
    return ENTRY_EXPECTING;
}
std::string_view new_entry_expecting() noexcept
{
    return NEW_ENTRY_EXPECTING;
}

std::optional<EntryMetaField> entry_meta_field_from_str(std::string_view key) noexcept
{
    if (auto field = ENTRY_META_SHAPE.field(key))
        return static_cast<EntryMetaField>(*field);
    return std::nullopt;
}

std::optional<EntryMetaField> entry_meta_field_from_bytes(std::span<const std::uint8_t> key) noexcept
{
    // The bytes are viewed as characters without copying.
    return entry_meta_field_from_str({reinterpret_cast<const char*>(key.data()), key.size()});
}

std::optional<NewEntryField> new_entry_field_from_str(std::string_view key) noexcept
{
    if (auto field = NEW_ENTRY_SHAPE.field(key))
        return static_cast<NewEntryField>(*field);
    return std::nullopt;
}

EntryMetaReader::EntryMetaReader() noexcept : record_(ENTRY_META_SHAPE) {}

void EntryMetaReader::member(EntryMetaField field, const JsonItem& value)
{
    // Each member's status goes to record_. finish_object or finish_array later turns those
    // statuses into the record's result.
    record_.met(static_cast<std::size_t>(field), set_member(field, value));
}

void EntryMetaReader::element(const JsonItem& value)
{
    // When next_element yields no field, the element is ignored here.
    if (auto field = record_.next_element())
        member(static_cast<EntryMetaField>(*field), value);
}

Status EntryMetaReader::set_member(EntryMetaField field, const JsonItem& value)
{
    // id is the only member that is not a text.
    if (field == EntryMetaField::id) {
        auto id = read_id(value);
        if (!id)
            return fail(std::move(id.error()));
        id_ = *id;
        return {};
    }
    auto text = json_text(value);
    if (!text)
        return fail(std::move(text.error()));
    switch (field) {
    case EntryMetaField::name:
        name_.assign(*text);
        break;
    case EntryMetaField::username:
        username_.assign(*text);
        break;
    case EntryMetaField::url:
        url_.assign(*text);
        break;
    // updated_at is the only field left at this point.
    default:
        updated_at_.assign(*text);
        break;
    }
    return {};
}

Result<EntryMeta> EntryMetaReader::finished(Status read)
{
    if (!read)
        return fail(std::move(read.error()));
    // The texts are moved out, so one reader yields one record.
    return EntryMeta{id_, std::move(name_), std::move(username_), std::move(url_), std::move(updated_at_)};
}

Result<EntryMeta> EntryMetaReader::finish_object()
{
    return finished(record_.finish_object());
}

Result<EntryMeta> EntryMetaReader::finish_array()
{
    return finished(record_.finish_array());
}

Result<EntryMeta> EntryMetaReader::read(const Json& value)
{
    return finished(
        record_.read(value, ENTRY_META_EXPECTING, [this](std::size_t field, const JsonItem& item) {
            return set_member(static_cast<EntryMetaField>(field), item);
        }));
}

EntryMetaListReader::EntryMetaListReader(std::size_t expected_entries) : expected_entries_(expected_entries)
{
}

// Depth 1 holds the elements, depth 2 their members; anything deeper is a
// member's value already judged by its type. After a fault only the depth
// is followed, to know where the list ends.
void EntryMetaListReader::value(const JsonItem& item)
{
    // The first value told must be the list's own array. Otherwise the whole read faults, and the
    // depth is still followed.
    if (!started_) {
        started_ = true;
        if (item.type != Json::value_t::array)
            fault_ = json_invalid_type(item, EXPECT_LIST);
        else
            entries_.reserve(expected_entries_);
    } else if (!fault_ && depth_ == 1) {
        start_element(item);
    } else if (!fault_ && depth_ == 2) {
        element_value(item);
    }
    // For [{"id":1}]: the array raises depth to 1, the object is started at depth 1 and raises it
    // to 2, the key and the 1 are read at depth 2, and the two ends bring depth back through 1
    // (finishing the element) to 0, where complete() holds.
    if (item.is_container())
        ++depth_;
}

void EntryMetaListReader::key(std::string_view key)
{
    // Keys of array-form elements are ignored. An unknown key sets member_ to nullopt, so its
    // value is skipped.
    if (!fault_ && depth_ == 2 && element_is_object_)
        member_ = entry_meta_field_from_str(key);
}

void EntryMetaListReader::end()
{
    // Only an end that returns to depth 1 closes an element. The list's own end brings depth to 0
    // and finishes nothing.
    if (--depth_ == 1 && !fault_)
        finish_element();
}

Result<std::vector<EntryMeta>> EntryMetaListReader::take()
{
    if (fault_)
        return fail(std::move(*fault_));
    // The entries are moved out, so take gives the list once.
    return std::move(entries_);
}

void EntryMetaListReader::start_element(const JsonItem& item)
{
    // A scalar where a record belongs faults the whole list.
    if (!item.is_container()) {
        fault_ = json_invalid_type(item, ENTRY_META_EXPECTING);
        return;
    }
    // A fresh reader is needed because a reader serves one record.
    element_ = EntryMetaReader();
    element_is_object_ = item.type == Json::value_t::object;
    member_.reset();
}

void EntryMetaListReader::element_value(const JsonItem& item)
{
    if (!element_is_object_)
        element_.element(item);
    else if (member_)
        element_.member(*member_, item);
}

void EntryMetaListReader::finish_element()
{
    // A fault in any element spoils the list, and later elements are no longer read.
    auto meta = element_is_object_ ? element_.finish_object() : element_.finish_array();
    if (!meta) {
        fault_ = std::move(meta.error());
        return;
    }
    entries_.push_back(std::move(*meta));
}

Result<EntryMeta> entry_meta_from_value(const Json& value)
{
    return EntryMetaReader().read(value);
}

Result<Entry> entry_from_value(Json&& value)
{
    if (!value.is_object())
        return fail(json_invalid_type(value, ENTRY_EXPECTING));
    auto it = value.find("password");
    if (it == value.end())
        return fail(json_missing_field("password"));
    // The wiper is declared before the password is read, so every return below wipes it. Locals
    // are destroyed only after the returned Entry, with its SecretString copy, is built.
    JsonTextWiper wiper;
    wiper.watch(&*it);
    auto password = json_text(json_item(*it));
    if (!password)
        return fail(std::move(password.error()));
    // "password" names no member of EntryMeta, so the rest reads as one.
    auto meta = entry_meta_from_value(value);
    if (!meta)
        return fail(std::move(meta.error()));
    return Entry{std::move(*meta), SecretString(*password)};
}

Result<NewEntry> new_entry_from_value(Json&& value)
{
    // Watching starts before reading, so a failed read still wipes the password text.
    JsonTextWiper wiper;
    wiper.watch(new_entry_password(value));
    NewEntryParts parts;
    JsonRecordReader record(NEW_ENTRY_SHAPE);
    auto read = record.read(value, NEW_ENTRY_EXPECTING, [&parts](std::size_t field, const JsonItem& item) {
        return set_new_entry_member(parts, static_cast<NewEntryField>(field), item);
    });
    if (!read)
        return fail(std::move(read.error()));
    return NewEntry{std::move(parts.name), std::move(parts.username), std::move(parts.url),
                    std::move(parts.password)};
}

std::string entry_meta_to_json(const EntryMeta& meta)
{
    return entry_meta_record(meta).compact();
}

std::string entry_meta_to_json_pretty(const EntryMeta& meta, int depth)
{
    return entry_meta_record(meta).pretty(depth);
}

// Written in one pass into one buffer, with the bytes of entry_meta_to_json
// for each record: the tray writes its cached list, which may hold thousands
// of entries, on every hit.
std::string entry_list_to_json(std::span<const EntryMeta> entries)
{
    std::string out;
    out.reserve(list_json_size(entries));
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryMeta& e = entries[i];
        // Only the first record goes without a leading comma.
        out.append(i == 0 ? "{\"id\":" : ",{\"id\":");
        append_id(out, e.id);
        append_text_member(out, ",\"name\":", e.name);
        append_text_member(out, ",\"username\":", e.username);
        append_text_member(out, ",\"url\":", e.url);
        append_text_member(out, ",\"updated_at\":", e.updated_at);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

// Written in one pass into one buffer of the size it takes, with the bytes
// of entry_meta_to_json_pretty at depth 1 for each record: the console's
// list may hold 100,000 entries.
std::string entry_list_to_json_pretty(std::span<const EntryMeta* const> entries)
{
    // The sized loop below would write "[\n]" for an empty list, so the header's "[]" is returned
    // here.
    if (entries.empty())
        return "[]";
    std::string out;
    out.reserve(pretty_list_json_size(entries));
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryMeta& e = *entries[i];
        out.append(i == 0 ? "\n  {\n    \"id\": " : ",\n  {\n    \"id\": ");
        append_id(out, e.id);
        append_text_member(out, ",\n    \"name\": ", e.name);
        append_text_member(out, ",\n    \"username\": ", e.username);
        append_text_member(out, ",\n    \"url\": ", e.url);
        append_text_member(out, ",\n    \"updated_at\": ", e.updated_at);
        out.append("\n  }");
    }
    out.append("\n]");
    return out;
}

std::string entry_list_to_json_pretty(std::span<const EntryMeta> entries)
{
    // Pointers to the records let both overloads share the one writer without copying the records.
    std::vector<const EntryMeta*> refs;
    refs.reserve(entries.size());
    for (const auto& entry : entries)
        refs.push_back(&entry);
    return entry_list_to_json_pretty(std::span<const EntryMeta* const>(refs));
}

Json entry_meta_to_value(const EntryMeta& meta)
{
    return Json{{"id", meta.id},
                {"name", meta.name},
                {"username", meta.username},
                {"url", meta.url},
                {"updated_at", meta.updated_at}};
}

} // namespace tavro::api
