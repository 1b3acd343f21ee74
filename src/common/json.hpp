#pragma once
// JSON reading and writing with the program's own rules on top of nlohmann/json.
//
// Reading: one value, only JSON white space around it; a byte-order mark, comments
// or trailing text are invalid; a key repeated in an object keeps its last value;
// "-0", fractions and exponents are never integers; nesting deeper than
// MAX_JSON_DEPTH is unreadable. Objects keep their keys in ascending byte order.
//
// Writing: the escapes the program promises (quote, backslash, \b \t \n \f \r,
// other controls as \u00xx, everything else as UTF-8), compact or indented by two.

#include "common/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

using Json = nlohmann::json;

inline constexpr int MAX_JSON_DEPTH = 128;

// Follows a JSON text one character at a time and tells whether each stands
// outside every string (a string's quotes count as inside): for scans of the
// text's structure that need no parse.
class JsonStringTracker {
public:
    bool outside(char c) noexcept
    {
        if (in_string_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                in_string_ = false;
            return false;
        }
        in_string_ = c == '"';
        return !in_string_;
    }

private:
    bool in_string_ = false;
    bool escaped_ = false;
};

// Parses text by the reading rules above; the error is the reader's description.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// Top-level object keys that occur more than once in text (text must be valid JSON).
std::vector<std::string> repeated_top_level_keys(std::string_view text);

// A JSON string literal with the program's escapes.
std::string json_quote(std::string_view text);
void json_append_quoted(std::string& out, std::string_view text);

std::string json_compact(const Json& value);

// One value as a record's member rules meet it, whether it comes from a parsed
// value or straight from the text (common/json_stream.hpp): its type, a
// scalar's value, a string's text. An array or an object is met by its type
// alone. The text is borrowed from where the value came from.
struct JsonItem {
    Json::value_t type = Json::value_t::null;
    bool boolean = false;
    std::int64_t integer = 0;           // number_integer: a negative integer
    std::uint64_t unsigned_integer = 0; // number_unsigned: an integer of 0 or more
    double floating = 0.0;              // number_float, minus zero included
    std::string_view text;              // string

    bool is_string() const noexcept { return type == Json::value_t::string; }
    bool is_container() const noexcept
    {
        return type == Json::value_t::array || type == Json::value_t::object;
    }
};

// The item of a parsed value; borrows its text.
JsonItem json_item(const Json& value) noexcept;

// Integer reading rules: a JSON integer (no fraction, exponent or minus zero)
// within the target range.
bool json_get_i64(const JsonItem& item, std::int64_t& out) noexcept;
bool json_get_i64(const Json& value, std::int64_t& out);
bool json_get_u64(const JsonItem& item, std::uint64_t& out) noexcept;
bool json_get_u64(const Json& value, std::uint64_t& out);

// Reader error texts, naming the record by its description ("struct Settings").
std::string json_describe(const Json& value);
std::string json_describe(const JsonItem& item);
std::string json_invalid_type(const Json& value, std::string_view expected);
std::string json_invalid_type(const JsonItem& item, std::string_view expected);
std::string json_missing_field(std::string_view field);
std::string json_invalid_length(std::size_t len, std::string_view expected);

// Writes a record with its members in field order. Values are already-rendered
// JSON texts of scalars (json_quote or a decimal number).
class JsonRecordWriter {
public:
    void add(std::string_view key, std::string rendered);
    void add_string(std::string_view key, std::string_view value) { add(key, json_quote(value)); }
    void add_int(std::string_view key, long long value) { add(key, std::to_string(value)); }
    void add_uint(std::string_view key, unsigned long long value) { add(key, std::to_string(value)); }

    std::string compact() const;
    std::string pretty(int depth = 0) const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

} // namespace tavro
