/*
 * Reads JSON into nlohmann values under stricter rules and writes it with fixed escapes.
 * parse_json refuses a byte-order mark. One prescan pass outside strings then caps nesting at
 * MAX_JSON_DEPTH and turns integer minus zero into a float. Only after that does nlohmann parse
 * the possibly rewritten copy with comments off; its exceptions become failed Results. JsonItem is
 * a flat view of a scalar that the integer getters and the error texts share. All output goes
 * through json_append_quoted, which JsonRecordWriter uses for keys while placing pre-rendered
 * values unchanged.
 */
#include "common/json.hpp"

#include <limits>
#include <map>

namespace tavro {

namespace {

bool starts_with_bom(std::string_view text)
{
    // Compares bytes as unsigned char, since char may be signed and 0xEF would then never match.
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A "-" right after "e" or "E" is an exponent's sign: 1e-0 is the number 1.
bool ends_exponent_mark(std::string_view in, std::size_t minus)
{
    return minus > 0 && (in[minus - 1] == 'e' || in[minus - 1] == 'E');
}

// One pass over the text outside strings: measures the nesting depth and
// rewrites every integer "-0" as "-0.0". nlohmann reads "-0" as the integer 0,
// losing the sign; the rules say minus zero is never an integer.
struct Prescan {
    // Set once depth passes the limit; text is then left incomplete and is not used.
    bool too_deep = false;
    // Stays false when no minus zero was found, so text stays empty and the caller reads the input
    // itself.
    bool rewritten = false;
    std::string text;
};

Prescan prescan(std::string_view in)
{
    Prescan out;
    int depth = 0;
    JsonStringTracker strings;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (!strings.outside(c)) {
            // A string's text has no structure.
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) {
                out.too_deep = true;
                return out;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '0' && !ends_exponent_mark(in, i)) {
            // A minus zero at the very end of the input is treated as if a space followed, so it
            // still counts as an integer.
            char after = i + 2 < in.size() ? in[i + 2] : ' ';
            // A following '.', exponent mark or digit means another number, left as written:
            // '[-0]' becomes '[-0.0]', while '-0.5' stays.
            if (after != '.' && after != 'e' && after != 'E' && !is_digit(after)) {
                if (!out.rewritten) {
                    // The copy starts lazily at the first rewrite, taking everything before it;
                    // texts without minus zero are never copied.
                    out.text.assign(in.substr(0, i));
                    out.rewritten = true;
                }
                out.text.append("-0.0");
                // Skips the '0' already emitted as part of '-0.0'.
                ++i;
                continue;
            }
        }
        // Once copying has begun, every other character, string contents included, is carried over
        // unchanged.
        if (out.rewritten)
            out.text.push_back(c);
    }
    return out;
}

std::string strip_exception_prefix(std::string what)
{
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (!what.empty() && what.front() == '[') {
        // Drops everything up to and including the first '] ', the bracketed exception id and its
        // space.
        auto close = what.find("] ");
        if (close != std::string::npos)
            what.erase(0, close + 2);
    }
    return what;
}

} // namespace

Result<Json> parse_json(std::string_view text)
{
    if (starts_with_bom(text))
        return fail("byte-order mark is not allowed");
    Prescan pre = prescan(text);
    if (pre.too_deep)
        return fail("recursion limit exceeded");
    // Reading the rewritten copy shifts reported columns by two past each rewritten minus zero.
    std::string_view source = pre.rewritten ? std::string_view(pre.text) : text;
    try {
        // No callback, exceptions on, comments off, so a comment is a parse error.
        return Json::parse(source.begin(), source.end(), nullptr, true, false);
    } catch (const Json::exception& e) {
        return fail(strip_exception_prefix(e.what()));
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

std::vector<std::string> repeated_top_level_keys(std::string_view text)
{
    std::map<std::string, int> seen;
    std::vector<std::string> repeated;
    // Depth 1 keys belong to the outermost object; returning true keeps every value, so the parse
    // runs to the end.
    Json::parser_callback_t cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            // Pushing on the second sighting lists each repeated key once, in the order its repeat
            // appears; a key given three times appears once.
            if (++seen[key] == 2)
                repeated.push_back(key);
        }
        return true;
    };
    // A parse error is swallowed, returning whatever repeats were found before it.
    try {
        Json ignored = Json::parse(text.begin(), text.end(), cb, true, false);
        (void)ignored;
    } catch (const Json::exception&) {
    }
    return repeated;
}

void json_append_quoted(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case 0x08:
            out.append("\\b");
            break;
        case 0x09:
            out.append("\\t");
            break;
        case 0x0A:
            out.append("\\n");
            break;
        case 0x0C:
            out.append("\\f");
            break;
        case 0x0D:
            out.append("\\r");
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                // Bytes from 0x20 up, DEL and UTF-8 multibyte bytes included, pass through
                // unescaped.
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

std::string json_quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    json_append_quoted(out, text);
    return out;
}

// nlohmann's serializer uses the same escapes as json_append_quoted (ensure_ascii
// off); strings are valid UTF-8 because every one of them was read or checked.
std::string json_compact(const Json& value)
{
    // Indent -1 gives the compact form; ensure_ascii off keeps UTF-8 as is, and the replace
    // handler writes U+FFFD for invalid UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonItem json_item(const Json& value) noexcept
{
    JsonItem item;
    // Only the field matching the type is filled; null, arrays and objects carry their type alone.
    item.type = value.type();
    switch (item.type) {
    case Json::value_t::boolean:
        item.boolean = value.get_ref<const Json::boolean_t&>();
        break;
    case Json::value_t::number_integer:
        item.integer = value.get_ref<const Json::number_integer_t&>();
        break;
    case Json::value_t::number_unsigned:
        item.unsigned_integer = value.get_ref<const Json::number_unsigned_t&>();
        break;
    case Json::value_t::number_float:
        item.floating = value.get_ref<const Json::number_float_t&>();
        break;
    case Json::value_t::string:
        // Borrows the value's own string, so the item must not outlive value.
        item.text = value.get_ref<const Json::string_t&>();
        break;
    default:
        break;
    }
    return item;
}

bool json_get_i64(const JsonItem& item, std::int64_t& out) noexcept
{
    if (item.type == Json::value_t::number_unsigned) {
        // An unsigned value above INT64_MAX, such as 9223372036854775808, does not fit and is
        // refused rather than wrapped.
        if (item.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(item.unsigned_integer);
        return true;
    }
    if (item.type == Json::value_t::number_integer) {
        out = item.integer;
        return true;
    }
    // Floats, minus zero among them, and every non-number fail.
    return false;
}

bool json_get_i64(const Json& value, std::int64_t& out)
{
    return json_get_i64(json_item(value), out);
}

bool json_get_u64(const JsonItem& item, std::uint64_t& out) noexcept
{
    // Negative integers are number_integer and so are refused here.
    if (item.type != Json::value_t::number_unsigned)
        return false;
    out = item.unsigned_integer;
    return true;
}

bool json_get_u64(const Json& value, std::uint64_t& out)
{
    return json_get_u64(json_item(value), out);
}

std::string json_describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::string:
        // json_compact supplies the string's quotes and escapes.
        return "string " + json_compact(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        // Signed and unsigned integers read alike: 5 gives integer `5`.
        return "integer `" + json_compact(value) + "`";
    case Json::value_t::number_float:
        return "floating point `" + json_compact(value) + "`";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// The description of an item is that of the value it stands for, so a text
// reads the same whichever way the value came.
std::string json_describe(const JsonItem& item)
{
    switch (item.type) {
    case Json::value_t::boolean:
        return json_describe(Json(item.boolean));
    case Json::value_t::number_integer:
        return json_describe(Json(item.integer));
    case Json::value_t::number_unsigned:
        return json_describe(Json(item.unsigned_integer));
    case Json::value_t::number_float:
        return json_describe(Json(item.floating));
    case Json::value_t::string:
        return json_describe(Json(std::string(item.text)));
    default:
        // Null and containers become an empty value of the same type, which is described by its
        // type alone.
        return json_describe(Json(item.type));
    }
}

std::string json_invalid_type(const Json& value, std::string_view expected)
{
    return "invalid type: " + json_describe(value) + ", expected " + std::string(expected);
}

std::string json_invalid_type(const JsonItem& item, std::string_view expected)
{
    return "invalid type: " + json_describe(item) + ", expected " + std::string(expected);
}

std::string json_missing_field(std::string_view field)
{
    return "missing field `" + std::string(field) + "`";
}

std::string json_invalid_length(std::size_t len, std::string_view expected)
{
    return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}

void JsonRecordWriter::add(std::string_view key, std::string rendered)
{
    // Members keep insertion order and a repeated key is written twice; rendered is placed
    // verbatim.
    members_.emplace_back(std::string(key), std::move(rendered));
}

std::string JsonRecordWriter::compact() const
{
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // Commas go only between members and no spaces are added, giving {"a":1,"b":2}.
        if (i > 0)
            out.push_back(',');
        json_append_quoted(out, members_[i].first);
        out.push_back(':');
        out.append(members_[i].second);
    }
    out.push_back('}');
    return out;
}

std::string JsonRecordWriter::pretty(int depth) const
{
    // Members sit one level deeper than depth at two spaces per level: depth 0 indents members by
    // 2 and the closing brace by 0.
    std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        out.push_back('\n');
        out.append(inner);
        json_append_quoted(out, members_[i].first);
        out.append(": ");
        out.append(members_[i].second);
        // No comma after the last member; an empty record prints an opening brace, a line end and
        // the closing brace.
        if (i + 1 < members_.size())
            out.push_back(',');
    }
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out.push_back('}');
    return out;
}

} // namespace tavro
