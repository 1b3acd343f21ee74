/*
 * Converts the page's JSON argument object into typed values, one key per call, and gives every
 * fault as Dutch text naming the command and the key. Each getter goes through find, which parses
 * the body on the first lookup and keeps the outcome in object_. A raw body, bad JSON or a
 * non-object therefore fails every later lookup with the same description. The getters then check
 * the JSON type or range; secret_text and new_entry take their value out of the parsed object.
 */
#include "pagecommands/arguments.hpp"

#include <utility>

namespace tavro::pagecommands {

using api::JsonTextWiper;
using api::new_entry_from_value;
using api::NewEntry;
using api::take_secret_text;
using config::Settings;
using config::settings_from_value;

namespace {

// The expected-type words passed to the JSON reader's descriptions, as in "expected usize".
constexpr std::string_view EXPECTING_OBJECT = "a map";
constexpr std::string_view EXPECTING_BOOLEAN = "a boolean";
constexpr std::string_view EXPECTING_STRING = "a string";
constexpr std::string_view EXPECTING_I64 = "i64";
constexpr std::string_view EXPECTING_UNSIGNED = "usize";

// The body as the object the arguments are looked up in, or the description of why not.
Result<Json> read_object(const CallBody& body)
{
    // A raw body is refused before any parsing.
    if (body.kind == BodyKind::raw)
        return fail(std::string(RAW_BODY_DESCRIPTION));
    auto value = parse_json(body.bytes);
    if (!value)
        return fail(std::move(value.error()));
    if (!value->is_object())
        return fail(json_invalid_type(*value, EXPECTING_OBJECT));
    return value;
}

// An integer of the right kind in the wrong range is a wrong value; anything
// else is a wrong type.
std::string integer_fault(const Json& value, std::string_view expected)
{
    // For example, -1 asked as usize is an integer out of range and reads "invalid value: -1,
    // expected usize"; a string or 1.5 is a wrong type.
    if (value.is_number_integer() || value.is_number_unsigned())
        return "invalid value: " + json_describe(value) + ", expected " + std::string(expected);
    return json_invalid_type(value, expected);
}

// "Ongeldig argument "{key}" voor de opdracht "{command}": {description}"
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view description)
{
    std::string text = "Ongeldig argument \"";
    text.append(key);
    text.append("\" voor de opdracht \"");
    text.append(command);
    text.append("\": ");
    text.append(description);
    return text;
}

} // namespace

Arguments::Arguments(Call& call) : call_(call) {}

std::string Arguments::error(std::string_view key, std::string_view description) const
{
    return argument_error_text(call_.command(), key, description);
}

Result<Json*> Arguments::find(std::string_view key, bool required)
{
    // A failed parse is cached as well, so the body is parsed at most once per Arguments.
    if (!object_)
        object_ = read_object(call_.body());
    // The parse fault is wrapped with whichever key was asked first.
    if (!*object_)
        return fail(error(key, object_->error()));
    auto found = (*object_)->find(key);
    // The pointer points into object_ and stays valid only while this Arguments lives.
    if (found != (*object_)->end())
        return &*found;
    if (required)
        return fail(error(key, json_missing_field(key)));
    return nullptr;
}

Result<bool> Arguments::boolean(std::string_view key)
{
    auto value = find(key, true);
    if (!value)
        return fail(std::move(value.error()));
    if (!(*value)->is_boolean())
        return fail(error(key, json_invalid_type(**value, EXPECTING_BOOLEAN)));
    return (*value)->get<bool>();
}

Result<std::int64_t> Arguments::int64(std::string_view key)
{
    auto value = find(key, true);
    if (!value)
        return fail(std::move(value.error()));
    std::int64_t out = 0;
    if (!json_get_i64(**value, out))
        return fail(error(key, integer_fault(**value, EXPECTING_I64)));
    return out;
}

Result<std::optional<std::uint64_t>> Arguments::optional_unsigned(std::string_view key)
{
    auto value = find(key, false);
    if (!value)
        return fail(std::move(value.error()));
    // An explicit null counts the same as a key left out.
    if (*value == nullptr || (*value)->is_null())
        return std::optional<std::uint64_t>();
    std::uint64_t out = 0;
    if (!json_get_u64(**value, out))
        return fail(error(key, integer_fault(**value, EXPECTING_UNSIGNED)));
    return std::optional<std::uint64_t>(out);
}

Result<SecretString> Arguments::secret_text(std::string_view key)
{
    auto value = find(key, true);
    if (!value)
        return fail(std::move(value.error()));
    if (!(*value)->is_string())
        return fail(error(key, json_invalid_type(**value, EXPECTING_STRING)));
    // Watching the value lets the wiper clear the text that stays behind in object_ once the
    // secret has been taken out.
    JsonTextWiper wiper;
    wiper.watch(*value);
    return take_secret_text(**value);
}

Result<NewEntry> Arguments::new_entry(std::string_view key)
{
    auto value = find(key, true);
    if (!value)
        return fail(std::move(value.error()));
    // The value is moved out of the cached object, so a second lookup of this key would not see
    // the original.
    auto entry = new_entry_from_value(std::move(**value));
    if (!entry)
        return fail(error(key, entry.error()));
    return entry;
}

Result<Settings> Arguments::settings(std::string_view key)
{
    auto value = find(key, true);
    if (!value)
        return fail(std::move(value.error()));
    // Read in place; settings_from_value fills absent keys with their defaults.
    auto settings = settings_from_value(**value);
    if (!settings)
        return fail(error(key, settings.error()));
    return settings;
}

} // namespace tavro::pagecommands
