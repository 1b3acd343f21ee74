#include "cli/entry_filter.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace tavro::cli {

using api::Entry;
using api::entry_meta_to_value;
using api::EntryMeta;
using api::EntryRef;

namespace {

constexpr std::string_view ID_PREFIX = "id:";
constexpr std::string_view HASH_PREFIX = "#";
constexpr std::string_view PASSWORD_KEY = "password";
// The longest escape of one byte: "\u001f".
constexpr std::size_t MAX_ESCAPED_BYTE = 6;

// A kept entry with its name lower-cased once, for the sort.
struct Candidate {
    const EntryMeta* entry;
    std::string lower_name;
};

bool contains(std::string_view text, std::string_view part) noexcept
{
    return text.find(part) != std::string_view::npos;
}

// The name is lower-cased by the caller, who needs it for the sort as well; the
// user name and URL only when the name does not match.
bool matches_with_lower_name(std::string_view lower_query, std::string_view lower_name,
                             const EntryMeta& entry)
{
    return lower_query.empty() || contains(lower_name, lower_query) ||
           contains(to_lower_full(entry.username), lower_query) ||
           contains(to_lower_full(entry.url), lower_query);
}

std::vector<Candidate> matching_candidates(std::span<const EntryMeta> entries, std::string_view lower_query)
{
    std::vector<Candidate> kept;
    kept.reserve(entries.size());
    for (const EntryMeta& entry : entries) {
        std::string lower_name = to_lower_full(entry.name);
        if (matches_with_lower_name(lower_query, lower_name, entry))
            kept.push_back({&entry, std::move(lower_name)});
    }
    return kept;
}

// The result order, and for two names it leaves unordered the service's
// order: the candidates point into the service's list, so their addresses
// rise in it. A plain sort then gives what a stable sort gives, without the
// buffer a stable sort takes, as large as the list.
bool in_result_order(std::string_view lower_query, const Candidate& a, const Candidate& b) noexcept
{
    if (lower_names_in_result_order(lower_query, a.lower_name, b.lower_name))
        return true;
    if (lower_names_in_result_order(lower_query, b.lower_name, a.lower_name))
        return false;
    return std::less<const EntryMeta*>()(a.entry, b.entry);
}

// The escaper writes into a buffer reserved in full up front, so it never
// reallocates and leaves a copy of the secret behind; wiped before it is freed.
void append_quoted_secret(SecretString& out, std::string_view secret)
{
    std::string quoted;
    quoted.reserve(secret.size() * MAX_ESCAPED_BYTE + 2);
    json_append_quoted(quoted, secret);
    out.append(quoted);
    secure_wipe(quoted.data(), quoted.capacity());
}

} // namespace

std::string lower_search_query(std::string_view query)
{
    return to_lower_full(trim_ws(query));
}

std::vector<const EntryMeta*> filter_entries(std::span<const EntryMeta> entries, std::string_view query)
{
    const std::string lower_query = lower_search_query(query);
    std::vector<Candidate> kept = matching_candidates(entries, lower_query);
    std::sort(kept.begin(), kept.end(), [&lower_query](const Candidate& a, const Candidate& b) {
        return in_result_order(lower_query, a, b);
    });
    std::vector<const EntryMeta*> result;
    result.reserve(kept.size());
    for (const Candidate& c : kept)
        result.push_back(c.entry);
    return result;
}

bool entry_matches(std::string_view lower_query, const EntryMeta& entry)
{
    return lower_query.empty() || matches_with_lower_name(lower_query, to_lower_full(entry.name), entry);
}

bool search_result_order(std::string_view lower_query, const EntryMeta& a, const EntryMeta& b)
{
    return lower_names_in_result_order(lower_query, to_lower_full(a.name), to_lower_full(b.name));
}

// std::char_traits<char> compares as unsigned char, so this is UTF-8 byte order.
bool lower_names_in_result_order(std::string_view lower_query, std::string_view lower_a,
                                 std::string_view lower_b) noexcept
{
    const bool prefix_a = lower_a.starts_with(lower_query);
    const bool prefix_b = lower_b.starts_with(lower_query);
    if (prefix_a != prefix_b)
        return prefix_a;
    return lower_a < lower_b;
}

EntryRef parse_entry_ref(std::string_view text) noexcept
{
    const std::string_view s = trim_ws(text);
    std::string_view rest;
    if (s.starts_with(ID_PREFIX))
        rest = s.substr(ID_PREFIX.size());
    else if (s.starts_with(HASH_PREFIX))
        rest = s.substr(HASH_PREFIX.size());
    else
        return s;
    long long id = 0;
    if (parse_i64(rest, id))
        return static_cast<std::int64_t>(id);
    return s;
}

SecretString entry_to_json_pretty(const Entry& entry)
{
    Json object = entry_meta_to_value(entry.meta);
    // A placeholder gives the password its place among the sorted keys; the
    // password itself never enters the JSON value, whose texts are freed unwiped.
    object[std::string(PASSWORD_KEY)] = nullptr;
    SecretString out;
    bool first = true;
    out.append("{");
    for (const auto& [key, value] : object.items()) {
        out.append(first ? "\n  " : ",\n  ");
        first = false;
        out.append(json_quote(key));
        out.append(": ");
        if (key == PASSWORD_KEY)
            append_quoted_secret(out, entry.password.view());
        else
            out.append(json_compact(value));
    }
    out.append("\n}");
    return out;
}

} // namespace tavro::cli
