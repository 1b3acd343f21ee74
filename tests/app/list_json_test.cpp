// The one-pass list writer of list gives the bytes of the core's writer.

#include "api/entries.hpp"
#include "app/list_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Both writers get the same lists, so any difference in escaping, number text or separators
// between app::entry_list_json and entry_list_to_json fails here.
TEST(ListJson, WritesTheBytesOfTheCoreWriter)
{
    // Holds each byte from 0 up to 0x1F once, in order, so every control character goes through
    // both writers' escaping.
    const std::string every_control = [] {
        std::string s;
        for (char c = 0; c < 0x20; ++c)
            s.push_back(c);
        return s;
    }();
    // An empty list, one plain entry, and four entries with both int64 extremes, zero, a negative
    // id, quotes, backslashes, line ends, the byte 0x7F, multi-byte text and empty fields.
    const std::vector<std::vector<EntryMeta>> lists = {
        {},
        {{1, "Webmail", "", "", ""}},
        {{std::numeric_limits<std::int64_t>::min(), "a\"b\\c", "tab\there", "https://x/\x7F", "2024"},
         {std::numeric_limits<std::int64_t>::max(), "Zo\xC3\xABtermeer \xE2\x82\xAC", every_control, "/", ""},
         {0, "", "", "", ""},
         {-7, "line\nbreak\r", "\b\f", "quote at end\"", "\\"}},
    };
    for (const auto& list : lists)
        EXPECT_EQ(app::entry_list_json(list), entry_list_to_json(list));
}

} // namespace
} // namespace tavro
