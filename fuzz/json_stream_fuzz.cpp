// fuzz-libs: tavro_api
// Replies come from outside: the streaming reader must read any text as
// parse_json does (the same value, or the same error text), and the search
// reply's list straight from the text as through a parsed value.
#include "api/vault.hpp"
#include "support/json_reference.hpp"
#include "support/search_reply_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!tavro::test::same_reading(tavro::test::read_by_events(text), tavro::parse_json(text)))
        std::abort();
    auto streamed = tavro::api::entries_from_search_reply(text);
    auto reference = tavro::test::entries_through_parsed_value(text);
    if (streamed.has_value() != reference.has_value())
        std::abort();
    if (streamed ? *streamed != *reference : streamed.error() != reference.error())
        std::abort();
    return 0;
}
