#pragma once
// The search reply read the way it was before the list was read straight from
// the text: parsed into a value, its member "entries" taken (an empty list
// when there is none or the reply is no object), each element read by
// entry_meta_from_value, the first fault ending it. The streaming reader is
// held to this, result for result and text for text. Shared by the tests and
// the fuzzers.

#include "api/entries.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace tavro::test {

inline Result<std::vector<api::EntryMeta>> entries_through_parsed_value(std::string_view text)
{
    auto reply = parse_json(text);
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    Json entries = Json::array();
    if (reply->is_object() && reply->contains("entries"))
        entries = std::move((*reply)["entries"]);
    if (!entries.is_array())
        return std::unexpected(json_invalid_type(entries, "a sequence"));
    std::vector<api::EntryMeta> out;
    for (const Json& element : entries) {
        auto meta = api::entry_meta_from_value(element);
        if (!meta)
            return std::unexpected(std::move(meta.error()));
        out.push_back(std::move(*meta));
    }
    return out;
}

} // namespace tavro::test
