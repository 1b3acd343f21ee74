// parse_json's own rules, and the streaming reader against it: for every text,
// the same value (rebuilt from the events) or the same error text, whole and
// cut short at every byte. And a record read member by member, as a stream
// hands its members over: in the order of the text, a key given twice.
#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/json_stream.hpp"
#include "support/json_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

using test::read_by_events;
using test::same_reading;
using test::same_value;

std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

std::string described(const Result<Json>& r)
{
    return r ? "value " + json_compact(*r) : "error " + r.error();
}

// Texts where a reader that builds no value could part from one that does.
const std::vector<std::string>& texts()
{
    static const std::vector<std::string> all = {
        // values of every kind, and white space around them
        "null", "true", "false", "0", "-1", "17", "1.5", "-2.5e3", "5.0", "5e0", "\"\"", "[]", "{}",
        " \t\r\n{\"a\" : [ 1 , {\"b\":null} ] }\n",
        // minus zero is never an integer; the numbers around it stay what they are
        "-0", "[-0]", "{\"a\":-0}", "-0.0", "-0e0", "[0,-0,-1,-0.5]", "[-0,\"-0\"]",
        // an exponent of minus zero is no minus zero
        "1e-0", "[2E-0,-0]", "{\"a\":3e-0}", "-0e-0", "1e-00", "1e-0.5", "1-0", "[1,-0-0]",
        // the edges of the integer kinds
        "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "1e400", "-1e400", "1e-400",
        // repeated keys: the last counts, also for a container replaced by a scalar and back
        "{\"a\":1,\"a\":2}", "{\"a\":[1,2],\"a\":3}", "{\"a\":1,\"b\":{\"c\":1,\"c\":[]},\"a\":{\"d\":0}}",
        "{\"z\":1,\"a\":2,\"m\":3}",
        // texts: escapes, surrogate pairs, raw UTF-8 and its faults
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0000\\u00e9\\ud83d\\ude00\"", "\"\xC3\xA9\xF0\x9F\x98\x80\"",
        "\"\\ud83d\"", "\"\\ude00\"", "\"\\u12\"", "\"\\x\"", "\"\xC3\"", "\"\xFF\"", "\"a\nb\"", "\"a\x01\"",
        // nesting: 128 deep is read, 129 is not, also when another fault comes first
        nested(128), nested(129), "{\"a\":" + nested(127) + "}", "{\"a\":" + nested(128) + "}",
        "[1,,2," + nested(200) + "]", nested(129) + " trailing",
        // what is not one JSON value
        "", " ", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", "{}{}", "{} x", "[1,]", "{\"a\":1,}", "{,}", "[01]", "+1",
        ".5", "1.", "1e", "NaN", "Infinity", "tru", "nul", "'a'", "/* c */ {}", "{} // c", "{\"a\" 1}",
        "{1:2}", "[1 2]", "\"open", "[\"a\",-0,", "{\"a\":-0", "-", "-a"};
    return all;
}

// "-0" is read as minus zero, never as the integer 0; an exponent of "-0"
// (1e-0, a number of another sign altogether) keeps its plain meaning.
TEST(ParseJson, MinusZeroIsNoIntegerAndNoExponentIsMinusZero)
{
    auto value = parse_json("[-0,1e-0,2E-0,-0e-0,0]");
    ASSERT_TRUE(value) << value.error();
    EXPECT_TRUE(test::same_value(*value, Json::array({-0.0, 1.0, 2.0, -0.0, 0u}))) << value->dump();
}

TEST(JsonStream, ReadsEveryTextAsParseJsonDoes)
{
    for (const std::string& text : texts()) {
        SCOPED_TRACE(text);
        auto parsed = parse_json(text);
        auto streamed = read_by_events(text);
        EXPECT_TRUE(same_reading(streamed, parsed)) << described(streamed) << "\n" << described(parsed);
    }
}

// A reply cut short anywhere: the same error text as a parsed value gives,
// whose columns the rewriting of "-0" moves.
TEST(JsonStream, EveryCutOfATextFailsAsParseJsonDoes)
{
    const std::string text =
        "{\"list\":[{\"id\":-0,\"name\":\"a\\u00e9\\ud83d\\ude00\",\"n\":[1.5e3,-0,true,null]},"
        "[7,\"b\",{}],\"\xC3\xA9\"],\"list\":{\"k\":\"v\",\"k\":false},\"x\":-12}";
    ASSERT_TRUE(parse_json(text));
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::string part = text.substr(0, cut);
        SCOPED_TRACE(part);
        auto parsed = parse_json(part);
        auto streamed = read_by_events(part);
        EXPECT_TRUE(same_reading(streamed, parsed)) << described(streamed) << "\n" << described(parsed);
    }
}

TEST(JsonStream, MinusZeroComesAsMinusZeroNeverAsAnInteger)
{
    struct Seen final : JsonListener {
        void value(const JsonItem& item) override { items.push_back(item); }
        void key(std::string_view) override {}
        void end() override {}
        std::vector<JsonItem> items;
    } seen;
    ASSERT_TRUE(read_json("[-0,0,-1]", seen));
    ASSERT_EQ(seen.items.size(), 4u);
    EXPECT_EQ(seen.items[1].type, Json::value_t::number_float);
    EXPECT_TRUE(std::signbit(seen.items[1].floating));
    EXPECT_EQ(seen.items[2].type, Json::value_t::number_unsigned);
    EXPECT_EQ(seen.items[3].type, Json::value_t::number_integer);
    EXPECT_EQ(seen.items[3].integer, -1);
    std::int64_t out = 0;
    EXPECT_FALSE(json_get_i64(seen.items[1], out));
}

TEST(JsonStream, RefusalsKeepTheirWords)
{
    auto refused = [](std::string_view text) {
        test::ValueBuilder builder;
        auto read = read_json(text, builder);
        return read ? std::string("(read)") : read.error();
    };
    EXPECT_EQ(refused("\xEF\xBB\xBF{}"), "byte-order mark is not allowed");
    EXPECT_EQ(refused(nested(129)), "recursion limit exceeded");
    EXPECT_EQ(refused("[1,"),
              "parse error at line 1, column 4: syntax error while parsing value - unexpected end "
              "of input; expected '[', '{', or a literal");
}

// Values of a parsed value and of the text describe themselves alike.
TEST(JsonItems, DescribeAsTheirParsedValue)
{
    for (std::string_view text : {"null", "true", "false", "12", "-12", "18446744073709551615", "1.5", "-0",
                                  "\"a\\\"\\u0001\"", "[1]", "{\"a\":1}"}) {
        SCOPED_TRACE(text);
        auto parsed = parse_json(text);
        ASSERT_TRUE(parsed);
        struct First final : JsonListener {
            void value(const JsonItem& item) override
            {
                if (!seen)
                    text = json_invalid_type(item, "x");
                seen = true;
            }
            void key(std::string_view) override {}
            void end() override {}
            bool seen = false;
            std::string text;
        } first;
        ASSERT_TRUE(read_json(text, first));
        EXPECT_EQ(first.text, json_invalid_type(*parsed, "x"));
        EXPECT_EQ(json_invalid_type(json_item(*parsed), "x"), json_invalid_type(*parsed, "x"));
    }
}

// A record of two members, "b" required and "a" not: key order and field
// order differ, so the fault told shows which of them was followed.
constexpr JsonRecordShape<2> PAIR = {{"b", "a"}, {true, false}, "struct Pair with 2 elements"};

Status pair_rule(std::size_t, const JsonItem& item)
{
    if (!item.is_string())
        return fail(json_invalid_type(item, JSON_EXPECT_TEXT));
    return {};
}

TEST(JsonRecord, MembersHandedOverOneByOneTellTheFaultOfTheLastValue)
{
    struct Met {
        std::string key;
        Json value;
    };
    struct Case {
        std::vector<Met> members;
        std::string error; // "" when the record reads
    };
    const std::vector<Case> cases = {
        {{{"b", "x"}, {"a", 1}}, "invalid type: integer `1`, expected a string"},
        // The ascending order of the keys, whatever the order of the text.
        {{{"b", 2}, {"a", 1}}, "invalid type: integer `1`, expected a string"},
        {{{"a", 1}, {"b", 2}}, "invalid type: integer `1`, expected a string"},
        // Of a key given twice, the last value counts, bad or good.
        {{{"b", "x"}, {"b", 2}}, "invalid type: integer `2`, expected a string"},
        {{{"b", 2}, {"b", "x"}}, ""},
        {{{"a", "x"}, {"c", 3}}, "missing field `b`"},
        {{}, "missing field `b`"},
    };
    for (const auto& c : cases) {
        JsonRecordReader reader(PAIR);
        for (const auto& m : c.members)
            if (auto field = PAIR.field(m.key))
                reader.met(*field, pair_rule(*field, json_item(m.value)));
        auto done = reader.finish_object();
        EXPECT_EQ(done ? std::string() : done.error(), c.error) << Json(c.members.size()).dump();
    }
}

TEST(JsonRecord, ParsedValuesReadInEitherForm)
{
    struct Case {
        std::string json;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"a":"x","b":"y","c":null})", ""},
        {R"(["y"])", ""},
        {R"(["y","x"])", ""},
        {R"([])", "invalid length 0, expected struct Pair with 2 elements"},
        // A fault of an element comes before the length.
        {R"([1,"x","z"])", "invalid type: integer `1`, expected a string"},
        {R"(["y","x","z"])", "invalid length 3, expected fewer elements in array"},
        {R"(true)", "invalid type: boolean `true`, expected struct Pair"},
    };
    for (const auto& c : cases) {
        JsonRecordReader reader(PAIR);
        auto done = reader.read(Json::parse(c.json), "struct Pair", pair_rule);
        EXPECT_EQ(done ? std::string() : done.error(), c.error) << c.json;
    }
}

} // namespace
} // namespace tavro
