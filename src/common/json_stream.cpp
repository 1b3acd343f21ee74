#include "common/json_stream.hpp"

#include <cstddef>
#include <new>
#include <string>

namespace tavro {

namespace {

// nlohmann's reader calls these by name; each hands the value on as an item.
// The nesting is counted here, so a text too deep stops at the first level
// past the limit rather than at its end.
class ListenerAdapter {
public:
    explicit ListenerAdapter(JsonListener& listener) : listener_(listener) {}

    bool null() { return tell(JsonItem{}); }
    bool boolean(bool value)
    {
        JsonItem item;
        item.type = Json::value_t::boolean;
        item.boolean = value;
        return tell(item);
    }
    // The lexer reads "-0" as the signed integer 0, the only way it gives a
    // signed integer that is not below zero ("0" itself is unsigned). Minus
    // zero is never an integer: it is the floating-point value parse_json
    // makes of it.
    bool number_integer(Json::number_integer_t value)
    {
        JsonItem item;
        if (value == 0) {
            item.type = Json::value_t::number_float;
            item.floating = -0.0;
        } else {
            item.type = Json::value_t::number_integer;
            item.integer = value;
        }
        return tell(item);
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        JsonItem item;
        item.type = Json::value_t::number_unsigned;
        item.unsigned_integer = value;
        return tell(item);
    }
    bool number_float(Json::number_float_t value, const Json::string_t&)
    {
        JsonItem item;
        item.type = Json::value_t::number_float;
        item.floating = value;
        return tell(item);
    }
    bool string(Json::string_t& text)
    {
        JsonItem item;
        item.type = Json::value_t::string;
        item.text = text;
        return tell(item);
    }
    bool binary(Json::binary_t&) { return false; } // not in JSON text
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(Json::string_t& key)
    {
        listener_.key(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool tell(const JsonItem& item)
    {
        listener_.value(item);
        return true;
    }
    bool open(Json::value_t type)
    {
        if (++depth_ > MAX_JSON_DEPTH)
            return false;
        JsonItem item;
        item.type = type;
        return tell(item);
    }
    bool close()
    {
        --depth_;
        listener_.end();
        return true;
    }

    JsonListener& listener_;
    int depth_ = 0;
};

bool starts_with_bom(std::string_view text)
{
    return text.starts_with("\xEF\xBB\xBF");
}

// Not on the way of a readable text: parse_json looks for too deep nesting
// before it reads, and reads a rewritten text wherever "-0" stands, which
// moves the columns it names. Asking it gives its very words.
std::string unreadable_text(std::string_view text)
{
    auto parsed = parse_json(text);
    if (!parsed)
        return std::move(parsed.error());
    return "unreadable JSON text"; // not reached: both read with one lexer and one limit
}

} // namespace

Status read_json(std::string_view text, JsonListener& listener)
{
    if (starts_with_bom(text)) // nlohmann's reader would skip one
        return fail(unreadable_text(text));
    ListenerAdapter adapter(listener);
    bool read = false;
    try {
        read = Json::sax_parse(text.begin(), text.end(), &adapter, Json::input_format_t::json, true, false);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (!read)
        return fail(unreadable_text(text));
    return {};
}

} // namespace tavro
