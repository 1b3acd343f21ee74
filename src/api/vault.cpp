#include "api/vault.hpp"

#include "api/auth.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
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
// {"id":1,"name":"","username":"","url":"","updated_at":""} and a comma: an
// entry with all five members and empty texts.
constexpr std::size_t SHORTEST_LISTED_ENTRY = 57;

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

// The member "entries" of a search reply, followed as the text streams past.
// The list itself is read as it comes; of a repeated "entries" the last one
// counts, and a reply that is no object, or has no such member, lists nothing.
class SearchReplyReader final : public JsonListener {
public:
    explicit SearchReplyReader(std::size_t expected_entries) : expected_entries_(expected_entries) {}

    void value(const JsonItem& item) override
    {
        if (reading_list()) {
            list_->value(item);
            return;
        }
        if (depth_ == 0)
            in_object_ = item.type == Json::value_t::object;
        else if (depth_ == 1 && entries_next_) {
            list_.emplace(expected_entries_);
            list_->value(item);
            return;
        }
        if (item.is_container())
            ++depth_;
    }

    void key(std::string_view key) override
    {
        if (reading_list())
            list_->key(key);
        else if (depth_ == 1 && in_object_)
            entries_next_ = key == ENTRIES_KEY;
    }

    void end() override
    {
        if (reading_list())
            list_->end();
        else
            --depth_;
    }

    Result<std::vector<EntryMeta>> take()
    {
        if (!list_)
            return std::vector<EntryMeta>();
        return list_->take();
    }

private:
    static constexpr std::string_view ENTRIES_KEY = "entries";

    bool reading_list() const noexcept { return list_ && !list_->complete(); }

    std::size_t expected_entries_;
    int depth_ = 0; // of the reply around the list
    bool in_object_ = false;
    bool entries_next_ = false;
    std::optional<EntryMetaListReader> list_;
};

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

// Entries come as objects, so counting opening braces (one too many: the
// reply's own) tells the list's length before it is read. An estimate only:
// a list longer than it still reads, moved once more. The bound keeps braces
// inside texts from asking for more room than a list of that size could need.
std::size_t expected_entries(std::string_view text)
{
    auto braces = static_cast<std::size_t>(std::ranges::count(text, '{'));
    return std::min(braces, text.size() / SHORTEST_LISTED_ENTRY);
}

} // namespace

Result<std::vector<EntryMeta>> entries_from_search_reply(std::string_view text)
{
    SearchReplyReader reader(expected_entries(text));
    if (auto read = read_json(text, reader); !read)
        return fail(std::move(read.error()));
    return reader.take();
}

// The list is read straight from the reply's text: a vault of 100,000
// entries answers with 10 to 15 MB.
Result<std::vector<EntryMeta>> search_entries(ApiClient& client, std::string_view q)
{
    auto body = auth_fields(client);
    if (!body)
        return fail(std::move(body.error()));
    (*body)["q"] = std::string(q);
    auto reply = post_for_body(client, SEARCH_PATH, std::move(*body));
    if (!reply)
        return fail(std::move(reply.error()));
    auto entries = entries_from_search_reply(reply->view());
    if (!entries)
        return fail(std::string(WRONG_SHAPE));
    return entries;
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
