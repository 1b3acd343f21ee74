#include "api/entries.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace tavro::api {

namespace {

constexpr std::string_view EXPECT_TEXT = "a string";
constexpr std::string_view EXPECT_I64 = "i64";
constexpr std::string_view EXPECT_FEWER = "fewer elements in array";
constexpr std::string_view EXPECT_LIST = "a sequence";
// The required members of each array form end at these positions.
constexpr std::size_t ENTRY_META_REQUIRED = 2;
constexpr std::size_t NEW_ENTRY_PASSWORD_POS = 3;

constexpr std::array<EntryMetaField, ENTRY_META_ELEMENTS> ENTRY_META_ORDER = {
    EntryMetaField::id, EntryMetaField::name, EntryMetaField::username, EntryMetaField::url,
    EntryMetaField::updated_at};
// The members in ascending byte order of their keys: the order in which a
// parsed object is visited, and so the order its faults are met in.
constexpr std::array<EntryMetaField, ENTRY_META_ELEMENTS> ENTRY_META_KEY_ORDER = {
    EntryMetaField::id, EntryMetaField::name, EntryMetaField::updated_at, EntryMetaField::url,
    EntryMetaField::username};
constexpr std::array<NewEntryField, NEW_ENTRY_ELEMENTS> NEW_ENTRY_ORDER = {
    NewEntryField::name, NewEntryField::username, NewEntryField::url, NewEntryField::password};

Result<std::int64_t> read_id(const JsonItem& value)
{
    std::int64_t id = 0;
    if (json_get_i64(value, id))
        return id;
    if (value.type == Json::value_t::number_unsigned)
        return fail("invalid value: " + json_describe(value) + ", expected " + std::string(EXPECT_I64));
    return fail(json_invalid_type(value, EXPECT_I64));
}

Result<EntryMeta> meta_from_object(const Json& object)
{
    EntryMetaReader reader;
    for (const auto& [key, value] : object.items()) {
        if (auto field = entry_meta_field_from_str(key))
            reader.member(*field, json_item(value));
    }
    return reader.finish_object();
}

Result<EntryMeta> meta_from_array(const Json& array)
{
    EntryMetaReader reader;
    for (const Json& element : array)
        reader.element(json_item(element));
    return reader.finish_array();
}

struct NewEntryParts {
    std::optional<std::string> name;
    std::string username;
    std::string url;
    std::optional<SecretString> password;
};

Status set_new_entry_member(NewEntryParts& parts, NewEntryField field, const Json& value)
{
    if (!value.is_string())
        return fail(json_invalid_type(value, EXPECT_TEXT));
    switch (field) {
    case NewEntryField::name:
        parts.name = value.get<std::string>();
        break;
    case NewEntryField::username:
        parts.username = value.get<std::string>();
        break;
    case NewEntryField::url:
        parts.url = value.get<std::string>();
        break;
    case NewEntryField::password:
        parts.password = take_secret_text(value);
        break;
    }
    return {};
}

Result<NewEntry> finish_new_entry(NewEntryParts&& parts)
{
    if (!parts.name)
        return fail(json_missing_field("name"));
    if (!parts.password)
        return fail(json_missing_field("password"));
    return NewEntry{std::move(*parts.name), std::move(parts.username), std::move(parts.url),
                    std::move(*parts.password)};
}

Result<NewEntry> new_entry_from_object(Json& object)
{
    JsonTextWiper wiper;
    if (auto it = object.find("password"); it != object.end())
        wiper.watch(&*it);
    NewEntryParts parts;
    for (const auto& [key, value] : object.items()) {
        auto field = new_entry_field_from_str(key);
        if (!field)
            continue;
        if (auto set = set_new_entry_member(parts, *field, value); !set)
            return fail(std::move(set.error()));
    }
    return finish_new_entry(std::move(parts));
}

Result<NewEntry> new_entry_from_array(Json& array)
{
    JsonTextWiper wiper;
    if (array.size() > NEW_ENTRY_PASSWORD_POS)
        wiper.watch(&array[NEW_ENTRY_PASSWORD_POS]);
    NewEntryParts parts;
    std::size_t count = std::min(array.size(), NEW_ENTRY_ELEMENTS);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto set = set_new_entry_member(parts, NEW_ENTRY_ORDER[i], array[i]); !set)
            return fail(std::move(set.error()));
    }
    // The optional members in between take their defaults, so a short array
    // first misses its password (or, when empty, its name).
    if (array.empty())
        return fail(json_invalid_length(0, NEW_ENTRY_SEQ_EXPECTING));
    if (array.size() < NEW_ENTRY_ELEMENTS)
        return fail(json_invalid_length(NEW_ENTRY_PASSWORD_POS, NEW_ENTRY_SEQ_EXPECTING));
    if (array.size() > NEW_ENTRY_ELEMENTS)
        return fail(json_invalid_length(array.size(), EXPECT_FEWER));
    return finish_new_entry(std::move(parts));
}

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
    for (unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\')
            return false;
    return true;
}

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
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    out.append(digits, end);
}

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
    if (value_ == nullptr || !value_->is_string())
        return;
    auto& text = value_->get_ref<std::string&>();
    // The whole buffer: spare room past the text may hold an earlier copy of it.
    secure_wipe(text.data(), text.capacity());
}

SecretString take_secret_text(const Json& value)
{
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
    if (key == "id")
        return EntryMetaField::id;
    if (key == "name")
        return EntryMetaField::name;
    if (key == "username")
        return EntryMetaField::username;
    if (key == "url")
        return EntryMetaField::url;
    if (key == "updated_at")
        return EntryMetaField::updated_at;
    return std::nullopt;
}

std::optional<EntryMetaField> entry_meta_field_from_bytes(std::span<const std::uint8_t> key) noexcept
{
    return entry_meta_field_from_str({reinterpret_cast<const char*>(key.data()), key.size()});
}

std::optional<NewEntryField> new_entry_field_from_str(std::string_view key) noexcept
{
    if (key == "name")
        return NewEntryField::name;
    if (key == "username")
        return NewEntryField::username;
    if (key == "url")
        return NewEntryField::url;
    if (key == "password")
        return NewEntryField::password;
    return std::nullopt;
}

void EntryMetaReader::member(EntryMetaField field, const JsonItem& value)
{
    auto& fault = faults_[static_cast<std::size_t>(field)];
    if (auto set = set_member(field, value); !set)
        fault = std::move(set.error());
    else
        fault.reset();
}

void EntryMetaReader::element(const JsonItem& value)
{
    if (elements_ < ENTRY_META_ELEMENTS)
        member(ENTRY_META_ORDER[elements_], value);
    ++elements_;
}

Status EntryMetaReader::set_member(EntryMetaField field, const JsonItem& value)
{
    if (field == EntryMetaField::id) {
        auto id = read_id(value);
        if (!id)
            return fail(std::move(id.error()));
        id_ = *id;
        return {};
    }
    if (!value.is_string())
        return fail(json_invalid_type(value, EXPECT_TEXT));
    switch (field) {
    case EntryMetaField::name:
        name_.emplace(value.text);
        break;
    case EntryMetaField::username:
        username_.assign(value.text);
        break;
    case EntryMetaField::url:
        url_.assign(value.text);
        break;
    default:
        updated_at_.assign(value.text);
        break;
    }
    return {};
}

Result<EntryMeta> EntryMetaReader::finish()
{
    if (!id_)
        return fail(json_missing_field("id"));
    if (!name_)
        return fail(json_missing_field("name"));
    return EntryMeta{*id_, std::move(*name_), std::move(username_), std::move(url_), std::move(updated_at_)};
}

Result<EntryMeta> EntryMetaReader::finish_object()
{
    for (EntryMetaField field : ENTRY_META_KEY_ORDER) {
        if (auto& fault = faults_[static_cast<std::size_t>(field)])
            return fail(std::move(*fault));
    }
    return finish();
}

Result<EntryMeta> EntryMetaReader::finish_array()
{
    for (EntryMetaField field : ENTRY_META_ORDER) {
        if (auto& fault = faults_[static_cast<std::size_t>(field)])
            return fail(std::move(*fault));
    }
    if (elements_ < ENTRY_META_REQUIRED)
        return fail(json_invalid_length(elements_, ENTRY_META_SEQ_EXPECTING));
    if (elements_ > ENTRY_META_ELEMENTS)
        return fail(json_invalid_length(elements_, EXPECT_FEWER));
    return finish();
}

EntryMetaListReader::EntryMetaListReader(std::size_t expected_entries) : expected_entries_(expected_entries)
{
}

// Depth 1 holds the elements, depth 2 their members; anything deeper is a
// member's value already judged by its type. After a fault only the depth
// is followed, to know where the list ends.
void EntryMetaListReader::value(const JsonItem& item)
{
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
    if (item.is_container())
        ++depth_;
}

void EntryMetaListReader::key(std::string_view key)
{
    if (!fault_ && depth_ == 2 && element_is_object_)
        member_ = entry_meta_field_from_str(key);
}

void EntryMetaListReader::end()
{
    if (--depth_ == 1 && !fault_)
        finish_element();
}

Result<std::vector<EntryMeta>> EntryMetaListReader::take()
{
    if (fault_)
        return fail(std::move(*fault_));
    return std::move(entries_);
}

void EntryMetaListReader::start_element(const JsonItem& item)
{
    if (!item.is_container()) {
        fault_ = json_invalid_type(item, ENTRY_META_EXPECTING);
        return;
    }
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
    auto meta = element_is_object_ ? element_.finish_object() : element_.finish_array();
    if (!meta) {
        fault_ = std::move(meta.error());
        return;
    }
    entries_.push_back(std::move(*meta));
}

Result<EntryMeta> entry_meta_from_value(const Json& value)
{
    if (value.is_object())
        return meta_from_object(value);
    if (value.is_array())
        return meta_from_array(value);
    return fail(json_invalid_type(value, ENTRY_META_EXPECTING));
}

Result<Entry> entry_from_value(Json&& value)
{
    if (!value.is_object())
        return fail(json_invalid_type(value, ENTRY_EXPECTING));
    auto it = value.find("password");
    if (it == value.end())
        return fail(json_missing_field("password"));
    JsonTextWiper wiper;
    wiper.watch(&*it);
    if (!it->is_string())
        return fail(json_invalid_type(*it, EXPECT_TEXT));
    // "password" names no member of EntryMeta, so the rest reads as one.
    auto meta = meta_from_object(value);
    if (!meta)
        return fail(std::move(meta.error()));
    return Entry{std::move(*meta), take_secret_text(*it)};
}

Result<NewEntry> new_entry_from_value(Json&& value)
{
    if (value.is_object())
        return new_entry_from_object(value);
    if (value.is_array())
        return new_entry_from_array(value);
    return fail(json_invalid_type(value, NEW_ENTRY_EXPECTING));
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
