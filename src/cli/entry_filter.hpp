#pragma once
// How the console narrows and orders the service's entries for a search text,
// how it reads the name of an entry to fetch, and the console's JSON texts for
// results that are not plain records.

#include "api/entries.hpp"
#include "common/secret.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::cli {

// The query as it is compared: white space removed at both ends, then the full
// Unicode lower-case mapping of the whole text (final sigma included).
std::string lower_search_query(std::string_view query);

// The entries that match the typed query, in result order: names that begin
// with the query first, then by lower-cased name in byte order; entries the
// order does not tell apart keep the service's order. Points into `entries`.
std::vector<const api::EntryMeta*> filter_entries(std::span<const api::EntryMeta> entries,
                                                  std::string_view query);

// Whether the lower-cased query occurs in the lower-cased name, user name or URL
// (always, for the empty query).
bool entry_matches(std::string_view lower_query, const api::EntryMeta& entry);

// The less-than relation of the result order.
bool search_result_order(std::string_view lower_query, const api::EntryMeta& a, const api::EntryMeta& b);

// The same relation on names that are already lower-cased, so that a sort
// lower-cases each name once rather than at every comparison.
bool lower_names_in_result_order(std::string_view lower_query, std::string_view lower_a,
                                 std::string_view lower_b) noexcept;

// "id:N" or "#N" with N a signed 64-bit decimal names an entry by id; anything
// else names it by the whole trimmed text, which the result borrows from `text`.
api::EntryRef parse_entry_ref(std::string_view text) noexcept;

// A fetched entry as the console shows it: its listing's members and
// "password", keys in byte order, in the indented form.
SecretString entry_to_json_pretty(const api::Entry& entry);

} // namespace tavro::cli
