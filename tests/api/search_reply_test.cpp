// The list of a search reply read straight from its text, held to the reading
// through a parsed value (support/search_reply_reference.hpp): the same
// entries, or the same reader's text, for a table of replies and for every
// cut of one. search_entries shows none of these texts (its callers see
// "Ongeldig antwoord van de server."), but a different text would mean a
// different path through the rules.
#include "api/vault.hpp"
#include "support/search_reply_reference.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavro {
namespace {

using api::entries_from_search_reply;
using api::EntryMeta;
using test::entries_through_parsed_value;

using Entries = Result<std::vector<EntryMeta>>;

std::string described(const Entries& r)
{
    if (!r)
        return "error " + r.error();
    std::string text = "entries";
    for (const EntryMeta& e : *r)
        text += " " + api::entry_meta_to_json(e);
    return text;
}

std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

struct ReplyCase {
    std::string reply;
    std::string expected; // described(), pinned where the words matter; "" to hold to the reference alone
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.reply;
}

class SearchReplyReading : public testing::TestWithParam<ReplyCase> {};

TEST_P(SearchReplyReading, GivesWhatAParsedValueGives)
{
    const ReplyCase& c = GetParam();
    auto streamed = entries_from_search_reply(c.reply);
    auto reference = entries_through_parsed_value(c.reply);
    EXPECT_EQ(described(streamed), described(reference));
    if (!c.expected.empty()) {
        EXPECT_EQ(described(streamed), c.expected);
    }
}

const std::string A = R"({"id":1,"name":"a","username":"","url":"","updated_at":""})";

INSTANTIATE_TEST_SUITE_P(
    Replies, SearchReplyReading,
    testing::Values(
        // Where the list is, and where it is not.
        ReplyCase{"{}", "entries"}, ReplyCase{"[]", "entries"}, ReplyCase{"42", "entries"},
        ReplyCase{"null", "entries"}, ReplyCase{R"([{"entries":[{"id":1,"name":"a"}]}])", "entries"},
        ReplyCase{R"({"x":{"entries":[{"id":1}]},"entries":[{"id":1,"name":"a"}]})", "entries " + A},
        ReplyCase{R"({"entries":[{"id":1,"name":"a"}],"more":{"entries":null}})", "entries " + A},
        ReplyCase{R"({"entries":null})", "error invalid type: null, expected a sequence"},
        ReplyCase{R"({"entries":{"id":1,"name":"a"}})", "error invalid type: map, expected a sequence"},
        ReplyCase{R"({"entries":"a"})", ""}, ReplyCase{R"({"entries":-0})", ""},
        // A repeated "entries": the last one counts, whatever came before.
        ReplyCase{R"({"entries":[{"name":"no id"}],"entries":[]})", "entries"},
        ReplyCase{R"({"entries":[],"entries":null})", "error invalid type: null, expected a sequence"},
        ReplyCase{R"({"entries":5,"entries":[{"id":1,"name":"a"}]})", "entries " + A},
        ReplyCase{R"({"entries":[{"id":2,"name":"b"}],"x":1,"entries":[{"id":1,"name":"a"}]})",
                  "entries " + A},
        // A repeated member of an entry: the last value counts, read or not.
        ReplyCase{R"({"entries":[{"id":1,"name":"first","name":"a"}]})", "entries " + A},
        ReplyCase{R"({"entries":[{"id":"x","id":1,"name":"a"}]})", "entries " + A},
        ReplyCase{R"({"entries":[{"id":1,"name":null,"name":"a"}]})", "entries " + A},
        ReplyCase{R"({"entries":[{"id":1,"id":"x","name":"a"}]})",
                  "error invalid type: string \"x\", expected i64"},
        ReplyCase{R"({"entries":[{"id":1,"name":"a","name":[1]}]})",
                  "error invalid type: sequence, expected a string"},
        // Several faults in one entry: the first in key order is the one named.
        ReplyCase{R"({"entries":[{"username":null,"id":"x","name":"a"}]})",
                  "error invalid type: string \"x\", expected i64"},
        ReplyCase{R"({"entries":[{"url":5,"updated_at":null,"id":1,"name":"a"}]})",
                  "error invalid type: null, expected a string"},
        ReplyCase{R"({"entries":[{"username":{},"url":true,"id":1,"name":"a"}]})",
                  "error invalid type: boolean `true`, expected a string"},
        ReplyCase{R"({"entries":[{"name":5}]})", "error invalid type: integer `5`, expected a string"},
        ReplyCase{R"({"entries":[{"name":"a"}]})", "error missing field `id`"},
        ReplyCase{R"({"entries":[{"id":1}]})", "error missing field `name`"},
        // The id: a plain integer within range.
        ReplyCase{R"({"entries":[{"id":-0,"name":"a"}]})",
                  "error invalid type: floating point `-0.0`, expected i64"},
        ReplyCase{R"({"entries":[{"id":0,"name":"a"},{"id":-9223372036854775808,"name":"b"}]})", ""},
        ReplyCase{R"({"entries":[{"id":9223372036854775808,"name":"a"}]})",
                  "error invalid value: integer `9223372036854775808`, expected i64"},
        ReplyCase{R"({"entries":[{"id":-9223372036854775809,"name":"a"}]})", ""},
        ReplyCase{R"({"entries":[{"id":5.0,"name":"a"}]})",
                  "error invalid type: floating point `5.0`, expected i64"},
        ReplyCase{R"({"entries":[{"id":1e0,"name":"a"}]})", ""},
        ReplyCase{R"({"entries":[{"id":[1],"name":"a"}]})", "error invalid type: sequence, expected i64"},
        // Members of no field are passed over, however deep.
        ReplyCase{
            R"({"entries":[{"tags":[{"id":"x"},[[]]],"id":1,"password":null,"name":"a","x":{"name":2}}]})",
            "entries " + A},
        // The array form.
        ReplyCase{R"({"entries":[[1,"a"]]})", "entries " + A},
        ReplyCase{R"({"entries":[[7,"b","u","l","t"]]})",
                  R"(entries {"id":7,"name":"b","username":"u","url":"l","updated_at":"t"})"},
        ReplyCase{R"({"entries":[[7]]})",
                  "error invalid length 1, expected struct EntryMeta with 5 elements"},
        ReplyCase{R"({"entries":[[]]})", "error invalid length 0, expected struct EntryMeta with 5 elements"},
        ReplyCase{R"({"entries":[[7,"b","u","l","t",{"deep":[1]}]]})",
                  "error invalid length 6, expected fewer elements in array"},
        ReplyCase{R"({"entries":[[7,null,"u","l","t","x"]]})", "error invalid type: null, expected a string"},
        ReplyCase{R"({"entries":[["7"]]})", "error invalid type: string \"7\", expected i64"},
        ReplyCase{R"({"entries":[[1,"a",{"x":1}]]})", "error invalid type: map, expected a string"},
        // Elements that are no entry, and the first fault of a list.
        ReplyCase{R"({"entries":[1]})", "error invalid type: integer `1`, expected struct EntryMeta"},
        ReplyCase{R"({"entries":[null]})", "error invalid type: null, expected struct EntryMeta"},
        ReplyCase{R"({"entries":[{"id":1,"name":"a"},"b"]})",
                  "error invalid type: string \"b\", expected struct EntryMeta"},
        ReplyCase{R"({"entries":[{"name":"a"},{"id":"x"}]})", "error missing field `id`"},
        ReplyCase{R"({"entries":[{"id":1,"name":"a"},{"id":1,"name":"a"}]})", "entries " + A + " " + A},
        // Texts as the service escapes them.
        ReplyCase{R"({"entries":[{"id":3,"name":"a\"b\\c\/\u00e9\ud83d\ude00\u0001","url":"\t"}]})", ""},
        // Unreadable replies: the parse error, also when an entry has a fault before it.
        ReplyCase{"", ""}, ReplyCase{"\xEF\xBB\xBF{}", "error byte-order mark is not allowed"},
        ReplyCase{R"({"entries":[]} x)", ""}, ReplyCase{R"({"entries":[{"name":"a"}],})", ""},
        ReplyCase{R"({"entries":[{"id":-0,"name":"a"},{"id":1,"name":"a"}]} -0 x)", ""},
        ReplyCase{R"({"entries":[{"id":1,"name":"a","x":)" + nested(125) + "}]}", "entries " + A},
        ReplyCase{R"({"entries":[{"id":1,"name":"a","x":)" + nested(126) + "}]}",
                  "error recursion limit exceeded"},
        ReplyCase{R"({"entries":[{"name":"a"},)" + nested(200) + "]}", "error recursion limit exceeded"}));

// The reply cut at every byte, as a connection that breaks would leave it.
TEST(SearchReplyCuts, EveryCutGivesWhatAParsedValueGives)
{
    const std::string reply =
        R"({"more":[1,{"entries":2}],"entries":[{"id":-3,"name":"M\u00e9l","id":4,"x":[-0,{}]},)"
        R"([5,"b","u","l"],{"updated_at":"t","name":"c","username":"\ud83d\ude00","id":6}]})";
    ASSERT_TRUE(entries_through_parsed_value(reply));
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        std::string part = reply.substr(0, cut);
        SCOPED_TRACE(part);
        EXPECT_EQ(described(entries_from_search_reply(part)), described(entries_through_parsed_value(part)));
    }
}

// A list of the size the streaming reader is for, with its records in order.
TEST(SearchReplyCuts, ALargeListReadsWhole)
{
    std::string reply = R"({"entries":[)";
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        reply += (i == 0 ? "" : ",");
        reply += R"({"id":)" + std::to_string(i) + R"(,"name":"Entry )" + std::to_string(i) +
                 R"(","username":"u","url":"https://site.example/","updated_at":"2024-01-01T00:00:00Z"})";
    }
    reply += "]}";
    auto streamed = entries_from_search_reply(reply);
    ASSERT_TRUE(streamed) << streamed.error();
    auto reference = entries_through_parsed_value(reply);
    ASSERT_TRUE(reference);
    EXPECT_EQ(*streamed, *reference);
    ASSERT_EQ(streamed->size(), static_cast<std::size_t>(count));
    EXPECT_EQ((*streamed)[count - 1].name, "Entry " + std::to_string(count - 1));
}

} // namespace
} // namespace tavro
