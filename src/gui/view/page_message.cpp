/*
 * Turns one text from the page's message handler into a PageMessage or an error text.
 * parse_page_message caps the size, parses the JSON and picks the kind by which key is present;
 * each kind's helper then demands exactly its expected members. For invoke, held is read first
 * because its presence sets how many members the message may have.
 */
#include "gui/view/page_message.hpp"

#include "common/json.hpp"
#include "gui/view/kept_reply.hpp"

namespace tavro::gui {

namespace {

std::string malformed(std::string_view reason)
{
    return "Ongeldig bericht van de pagina: " + std::string(reason);
}

// Called only for a key the caller has already found with contains. The limit counts the bytes of
// the decoded string: 256 passes, 257 fails.
Result<std::string> name_member(const Json& message, const char* key)
{
    const Json& value = message.at(key);
    if (!value.is_string())
        return fail(malformed(std::string(key) + " is geen tekst"));
    auto name = value.get<std::string>();
    if (name.size() > MAX_NAME_BYTES)
        return fail(malformed(std::string(key) + " is te lang"));
    return name;
}

Result<std::string> raw_bytes(const Json& value)
{
    if (!value.is_array())
        return fail(malformed("raw is geen lijst"));
    std::string bytes;
    bytes.reserve(value.size());
    for (const auto& item : value) {
        std::uint64_t byte = 0;
        // Any element that is not read as an unsigned integer up to 255 fails the whole message;
        // [0, 255] gives two bytes, while 256 fails.
        if (!json_get_u64(item, byte) || byte > 255)
            return fail(malformed("raw bevat iets anders dan bytes"));
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// The argument text is moved out of the parse tree, not copied: it may hold
// a passphrase, and the tree is freed without a wipe.
Result<pagecommands::CallBody> call_body(Json& message, bool has_held)
{
    bool has_json = message.contains("json");
    bool has_raw = message.contains("raw");
    // Exactly one of json and raw, plus invoke and held when given: with held the object must have
    // 3 members, so any extra key makes it 4 and fails.
    if (has_json == has_raw || message.size() != (has_held ? 3 : 2))
        return fail(malformed("verwacht precies een van json en raw"));
    if (has_json) {
        Json& json = message.at("json");
        if (!json.is_string())
            return fail(malformed("json is geen tekst"));
        return pagecommands::CallBody{pagecommands::BodyKind::json, std::move(json.get_ref<std::string&>())};
    }
    auto bytes = raw_bytes(message.at("raw"));
    if (!bytes)
        return fail(bytes.error());
    return pagecommands::CallBody{pagecommands::BodyKind::raw, std::move(*bytes)};
}

// An absent held comes back as an empty string, which InvokeMessage takes as none; a present one
// must be a 64-character lower-case hex digest, so it is never empty.
Result<std::string> held_member(const Json& message)
{
    if (!message.contains("held"))
        return std::string();
    const Json& value = message.at("held");
    if (!value.is_string() || !is_digest(value.get_ref<const std::string&>()))
        return fail(malformed("held is geen samenvatting"));
    return value.get<std::string>();
}

Result<PageMessage> invoke_message(Json& message)
{
    auto command = name_member(message, "invoke");
    if (!command)
        return fail(command.error());
    auto held = held_member(message);
    if (!held)
        return fail(held.error());
    auto body = call_body(message, !held->empty());
    if (!body)
        return fail(body.error());
    return InvokeMessage{std::move(*command), std::move(*body), std::move(*held)};
}

template <class Message>
Result<PageMessage> single_name_message(const Json& message, const char* key)
{
    if (message.size() != 1)
        return fail(malformed(std::string("onverwachte velden naast ") + key));
    auto name = name_member(message, key);
    if (!name)
        return fail(name.error());
    return Message{std::move(*name)};
}

} // namespace

Result<PageMessage> parse_page_message(std::string_view text)
{
    if (text.size() > MAX_MESSAGE_BYTES)
        return fail(message_too_large_text());
    auto parsed = parse_json(text);
    if (!parsed)
        return fail(malformed("geen JSON"));
    Json& message = *parsed;
    if (!message.is_object())
        return fail(malformed("geen object"));
    // The first kind key found wins: an object with both invoke and shell is treated as an invoke
    // and then fails its member count.
    if (message.contains("invoke"))
        return invoke_message(message);
    if (message.contains("shell"))
        return single_name_message<ShellMessage>(message, "shell");
    if (message.contains("listen"))
        return single_name_message<ListenMessage>(message, "listen");
    return fail(malformed("onbekende soort"));
}

std::string not_a_text_message_text()
{
    return malformed("geen tekst");
}

std::string message_too_large_text()
{
    return "Bericht van de pagina is te groot (meer dan " + std::to_string(MAX_MESSAGE_BYTES) + " bytes).";
}

} // namespace tavro::gui
