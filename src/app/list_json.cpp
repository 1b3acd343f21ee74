#include "app/list_json.hpp"

#include "common/json.hpp"

#include <charconv>
#include <string_view>

namespace tavro::app {

namespace {

// The keys, quotes, separators and braces of one record, and the longest id.
constexpr std::size_t RECORD_OVERHEAD = 80;

// Texts that the JSON writer would leave as they are: no quotation mark,
// reverse solidus or control character below U+0020.
bool plain_text(std::string_view text) noexcept
{
    for (unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\')
            return false;
    return true;
}

void append_member(std::string& out, std::string_view key_and_colon, std::string_view text)
{
    out.append(key_and_colon);
    if (!plain_text(text)) {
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

std::size_t expected_size(std::span<const EntryMeta> entries) noexcept
{
    std::size_t size = 2;
    for (const EntryMeta& e : entries)
        size += RECORD_OVERHEAD + e.name.size() + e.username.size() + e.url.size() + e.updated_at.size();
    return size;
}

} // namespace

std::string entry_list_json(std::span<const EntryMeta> entries)
{
    std::string out;
    out.reserve(expected_size(entries));
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryMeta& e = entries[i];
        out.append(i == 0 ? "{\"id\":" : ",{\"id\":");
        append_id(out, e.id);
        append_member(out, ",\"name\":", e.name);
        append_member(out, ",\"username\":", e.username);
        append_member(out, ",\"url\":", e.url);
        append_member(out, ",\"updated_at\":", e.updated_at);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

} // namespace tavro::app
