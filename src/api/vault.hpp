#pragma once
// The three calls of the vault API: search, get and create. Each one fetches
// and signs its own nonce first (auth_fields), so each costs two requests.

#include "api/api_client.hpp"
#include "api/entries.hpp"
#include "common/result.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::api {

// The longest one of these calls lasts by the transport's limits: the nonce's
// request, then the call's own.
inline constexpr std::chrono::seconds LONGEST_CALL = 2 * LONGEST_REQUEST;

// The entries the key may see, narrowed by q (sent as it is, also when empty).
[[nodiscard]] Result<std::vector<EntryMeta>> search_entries(ApiClient& client, std::string_view q);

// The entries of a search reply's text: its member "entries", an array of
// EntryMeta; none when the reply is no object or has no such member. The
// error is the reader's own text, which search_entries does not pass on.
[[nodiscard]] Result<std::vector<EntryMeta>> entries_from_search_reply(std::string_view text);

// One entry with its password, named by id or by name (the name sent as it is).
[[nodiscard]] Result<Entry> get_entry(ApiClient& client, EntryRef ref);

// Validates, then stores the entry with name, user name and URL trimmed; the
// entry as the service stored it. The password is sent unchanged.
[[nodiscard]] Result<EntryMeta> create_entry(ApiClient& client, const NewEntry& entry);

// Whether an entry may be sent: a name that is not only white space, and a
// password that is not empty (spaces are a password).
[[nodiscard]] Status validate_new_entry(const NewEntry& entry);

} // namespace tavro::api
