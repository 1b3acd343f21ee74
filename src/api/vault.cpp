#include "api/vault.hpp"

#include "api/auth.hpp"
#include "common/text.hpp"

#include <type_traits>
#include <utility>

namespace tavro::api {

namespace {

constexpr std::string_view SEARCH_PATH = "/ssh/search";
constexpr std::string_view GET_PATH = "/ssh/get";
constexpr std::string_view CREATE_PATH = "/ssh/create";

// The reason a reply has the wrong shape is not reported.
constexpr std::string_view WRONG_SHAPE = "Ongeldig antwoord van de server.";
constexpr std::string_view NAME_REQUIRED = "Geef een naam op.";
constexpr std::string_view PASSWORD_REQUIRED = "Het wachtwoord mag niet leeg zijn.";

// A reply member, or null when it is absent or the reply is no object.
Json take_member(Json& reply, std::string_view key)
{
    if (!reply.is_object())
        return nullptr;
    auto it = reply.find(key);
    if (it == reply.end())
        return nullptr;
    return std::move(*it);
}

// The listed entries in the array's order; no partial list when one is unreadable.
Result<std::vector<EntryMeta>> entries_from_reply(Json& reply)
{
    bool present = reply.is_object() && reply.contains("entries");
    Json entries = present ? take_member(reply, "entries") : Json::array();
    if (!entries.is_array())
        return fail(std::string(WRONG_SHAPE));
    std::vector<EntryMeta> out;
    out.reserve(entries.size());
    for (const Json& element : entries) {
        auto meta = entry_meta_from_value(element);
        if (!meta)
            return fail(std::string(WRONG_SHAPE));
        out.push_back(std::move(*meta));
    }
    return out;
}

void add_entry_ref(Json& body, EntryRef ref)
{
    std::visit(
        [&body](auto value) {
            if constexpr (std::is_same_v<decltype(value), std::int64_t>)
                body["id"] = value;
            else
                body["name"] = std::string(value);
        },
        ref);
}

// The password is written straight into the body's own string (no temporary
// that would keep a copy on the stack); post_json owns the body from there on
// and wipes its texts once it has serialised them.
Result<Json> post_new_entry(ApiClient& client, Json&& body, const NewEntry& entry)
{
    body["name"] = std::string(trim_ws(entry.name));
    body["username"] = std::string(trim_ws(entry.username));
    body["url"] = std::string(trim_ws(entry.url));
    Json& password = body["password"];
    password = Json::string_t();
    password.get_ref<Json::string_t&>().assign(entry.password.view());
    return post_json(client, CREATE_PATH, std::move(body));
}

} // namespace

Result<std::vector<EntryMeta>> search_entries(ApiClient& client, std::string_view q)
{
    auto body = auth_fields(client);
    if (!body)
        return fail(std::move(body.error()));
    (*body)["q"] = std::string(q);
    auto reply = post_json(client, SEARCH_PATH, std::move(*body));
    if (!reply)
        return fail(std::move(reply.error()));
    return entries_from_reply(*reply);
}

Result<Entry> get_entry(ApiClient& client, EntryRef ref)
{
    auto body = auth_fields(client);
    if (!body)
        return fail(std::move(body.error()));
    add_entry_ref(*body, ref);
    auto reply = post_json(client, GET_PATH, std::move(*body));
    if (!reply)
        return fail(std::move(reply.error()));
    // entry_from_value wipes the password text of the reply once it holds a copy.
    auto entry = entry_from_value(take_member(*reply, "entry"));
    if (!entry)
        return fail(std::string(WRONG_SHAPE));
    return entry;
}

Result<EntryMeta> create_entry(ApiClient& client, const NewEntry& entry)
{
    if (auto valid = validate_new_entry(entry); !valid)
        return fail(std::move(valid.error()));
    auto body = auth_fields(client);
    if (!body)
        return fail(std::move(body.error()));
    auto reply = post_new_entry(client, std::move(*body), entry);
    if (!reply)
        return fail(std::move(reply.error()));
    auto meta = entry_meta_from_value(take_member(*reply, "entry"));
    if (!meta)
        return fail(std::string(WRONG_SHAPE));
    return meta;
}

Status validate_new_entry(const NewEntry& entry)
{
    if (trim_ws(entry.name).empty())
        return fail(std::string(NAME_REQUIRED));
    if (entry.password.empty())
        return fail(std::string(PASSWORD_REQUIRED));
    return {};
}

} // namespace tavro::api
