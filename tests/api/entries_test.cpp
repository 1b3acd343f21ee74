/*
 * Tests the entry codecs. entry_meta_from_value and new_entry_from_value read a parsed Json object
 * by key or an array by position, while entry_from_value takes only an object and needs a password
 * beside the EntryMeta fields. Each reader reports its fault as an exact text. The writers print
 * EntryMeta compactly, indented, as a list or as a Json value, and the list writers must give the
 * same bytes as the single-record writers. Parameterised suites hold one case per row, and an
 * empty expected error accepts any error.
 */
#include "api/entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tavro {

using api::entry_expecting;
using api::entry_from_value;
using api::entry_list_to_json;
using api::entry_list_to_json_pretty;
using api::entry_meta_expecting;
using api::entry_meta_field_from_bytes;
using api::entry_meta_field_from_str;
using api::entry_meta_from_value;
using api::entry_meta_to_json;
using api::entry_meta_to_json_pretty;
using api::entry_meta_to_value;
using api::EntryMeta;
using api::EntryMetaField;
using api::new_entry_expecting;
using api::new_entry_field_from_str;
using api::new_entry_from_value;
using api::NewEntryField;

namespace {

// Parses test input, flagging bad JSON but returning a default Json so the reader under test still
// runs and fails on it.
Json parse(std::string_view text)
{
    auto value = parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : Json();
}

struct MetaCase {
    std::string json;
    bool ok;
    EntryMeta want;    // when ok
    std::string error; // when not ok: the exact reader text, or "" for any error
};

class EntryMetaReading : public testing::TestWithParam<MetaCase> {};

TEST_P(EntryMetaReading, ReadsOrRefusesWhole)
{
    const MetaCase& c = GetParam();
    // Each row's JSON is parsed first and then read; an ok row must match want in all five fields.
    auto meta = entry_meta_from_value(parse(c.json));
    if (c.ok) {
        ASSERT_TRUE(meta) << meta.error();
        EXPECT_EQ(*meta, c.want);
    } else {
        ASSERT_FALSE(meta) << c.json;
        if (!c.error.empty()) {
            EXPECT_EQ(meta.error(), c.error);
        }
    }
}

// Objects need id and name, fill absent username, url and updated_at with "", skip unknown keys
// such as tags or password, and keep the last of duplicated keys. Arrays take 2 to 5 values by
// position. The id covers the whole int64 range, yet 5.0, 5e0 and -0 are refused.
// {"url":1,"id":"x"} reports the id fault although url comes first in the text, {"url":1} reports
// its type fault rather than the missing id, and [7,"b","u",null,"t","x"] reports the null before
// the excess length.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryMetaReading,
    testing::Values(
        MetaCase{R"({"id":1,"name":"a"})", true, {1, "a", "", "", ""}, ""},
        MetaCase{
            R"({"id":1,"name":"a","username":"u","url":"https://x/","updated_at":"2024-01-02T03:04:05Z"})",
            true,
            {1, "a", "u", "https://x/", "2024-01-02T03:04:05Z"},
            ""},
        MetaCase{
            R"({"id":1,"name":"a","tags":["x",{"y":null}],"password":null})", true, {1, "a", "", "", ""}, ""},
        MetaCase{R"({"id":1,"name":"first","name":"last"})", true, {1, "last", "", "", ""}, ""},
        MetaCase{R"({"id":-42,"name":"n"})", true, {-42, "n", "", "", ""}, ""},
        MetaCase{R"({"id":9223372036854775807,"name":"n"})", true, {INT64_MAX, "n", "", "", ""}, ""},
        MetaCase{R"({"id":-9223372036854775808,"name":"n"})", true, {INT64_MIN, "n", "", "", ""}, ""},
        MetaCase{R"([7,"b"])", true, {7, "b", "", "", ""}, ""},
        MetaCase{R"([7,"b","u","l","t"])", true, {7, "b", "u", "l", "t"}, ""},
        // The id must be a plain integer in range.
        MetaCase{R"({"id":5.0,"name":"a"})", false, {}, ""},
        MetaCase{R"({"id":5e0,"name":"a"})", false, {}, ""},
        MetaCase{R"({"id":-0,"name":"a"})", false, {}, ""},
        MetaCase{R"({"id":"5","name":"a"})", false, {}, ""},
        MetaCase{R"({"id":9223372036854775808,"name":"a"})",
                 false,
                 {},
                 "invalid value: integer `9223372036854775808`, expected i64"},
        MetaCase{R"({"id":-9223372036854775809,"name":"a"})", false, {}, ""},
        MetaCase{R"({"id":true,"name":"a"})", false, {}, ""},
        // Texts are strings, never null.
        MetaCase{R"({"id":1,"name":"a","username":null})", false, {}, ""},
        MetaCase{R"({"id":1,"name":null})", false, {}, ""},
        MetaCase{R"({"id":1,"name":"a","updated_at":12})", false, {}, ""},
        MetaCase{R"({"id":1,"name":"a","url":["x"]})", false, {}, ""},
        MetaCase{R"({"name":"a"})", false, {}, "missing field `id`"},
        MetaCase{R"({"id":1})", false, {}, "missing field `name`"},
        MetaCase{R"({})", false, {}, "missing field `id`"},
        MetaCase{R"([])", false, {}, "invalid length 0, expected struct EntryMeta with 5 elements"},
        MetaCase{R"([7])", false, {}, "invalid length 1, expected struct EntryMeta with 5 elements"},
        MetaCase{
            R"([7,"b","u","l","t","x"])", false, {}, "invalid length 6, expected fewer elements in array"},
        MetaCase{R"(["7","b"])", false, {}, "invalid type: string \"7\", expected i64"},
        MetaCase{R"([7,null])", false, {}, "invalid type: null, expected a string"},
        // Of several faults, the first in key order, then the length, then a missing member.
        MetaCase{R"({"url":1,"id":"x"})", false, {}, "invalid type: string \"x\", expected i64"},
        MetaCase{R"({"username":1,"name":null})", false, {}, "invalid type: null, expected a string"},
        MetaCase{R"({"url":1})", false, {}, "invalid type: integer `1`, expected a string"},
        MetaCase{R"(["x"])", false, {}, "invalid type: string \"x\", expected i64"},
        MetaCase{R"([7,"b","u",null,"t","x"])", false, {}, "invalid type: null, expected a string"},
        MetaCase{R"("entry")", false, {}, "invalid type: string \"entry\", expected struct EntryMeta"},
        MetaCase{R"(null)", false, {}, "invalid type: null, expected struct EntryMeta"},
        MetaCase{R"(12)", false, {}, "invalid type: integer `12`, expected struct EntryMeta"}));

struct EntryCase {
    std::string json;
    bool ok;
    std::string error; // exact text when not ok, "" for any
};

class EntryReading : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryReading, NeedsAStringPasswordBesideTheMeta)
{
    const EntryCase& c = GetParam();
    auto entry = entry_from_value(parse(c.json));
    EXPECT_EQ(entry.has_value(), c.ok) << c.json;
    // The text is compared only when the read did fail, because a wrong success is already
    // reported by the EXPECT above.
    if (!c.ok && !c.error.empty() && !entry) {
        EXPECT_EQ(entry.error(), c.error);
    }
}

// Entry adds a required string password to the EntryMeta rules. A missing, null or numeric
// password fails and an empty one is accepted, meta faults still fail the whole read, and an array
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryReading,
    testing::Values(EntryCase{R"({"id":3,"name":"n","password":"pw"})", true, ""},
                    EntryCase{R"({"id":3,"name":"n","password":""})", true, ""},
                    EntryCase{R"({"id":3,"name":"n"})", false, "missing field `password`"},
                    EntryCase{R"({"id":3,"name":"n","password":null})", false, ""},
                    EntryCase{R"({"id":3,"name":"n","password":7})", false, ""},
                    EntryCase{R"({"name":"n","password":"pw"})", false, "missing field `id`"},
                    EntryCase{R"({"id":3.5,"name":"n","password":"pw"})", false, ""},
                    EntryCase{R"({"id":3,"name":"n","username":null,"password":"pw"})", false, ""},
                    EntryCase{R"([3,"n"])", false, "invalid type: sequence, expected struct Entry"},
                    EntryCase{R"(null)", false, "invalid type: null, expected struct Entry"}));

TEST(EntryReading, KeepsMetaAndPasswordOfOneObject)
{
    // Keys may come in any order, unknown ones like extra are skipped, and the password keeps its
    // spaces.
    auto entry = entry_from_value(parse(
        R"({"url":"u","password":" p w ","id":-9,"name":"n","extra":{},"updated_at":"t","username":"x"})"));
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->meta, (EntryMeta{-9, "n", "x", "u", "t"}));
    EXPECT_EQ(entry->password.view(), " p w ");
}

TEST(EntryReading, WipesThePasswordTextOfTheConsumedValue)
{
    const std::string secret = "correct horse battery staple, long enough for the heap";
    for (std::string json :
         {R"({"id":3,"name":"n","password":"SECRET"})", R"({"name":"n","password":"SECRET"})"}) {
        // Splices the secret into the JSON in place of the six-letter SECRET marker.
        json.replace(json.find("SECRET"), 6, secret);
        Json value = parse(json);
        // held refers into value's own string and is taken before the move, so it still points at
        // the text entry_from_value worked on.
        const std::string& held = value["password"].get_ref<const std::string&>();
        // The result is not used; only the wiping of the consumed value is checked.
        auto entry = entry_from_value(std::move(value));
        // The value was consumed by reference: its text is still there to inspect.
        ASSERT_EQ(held.size(), secret.size());
        // The size is unchanged and every byte is zero, so the text is overwritten in place, not
        // cleared. The second JSON lacks id, so a failed read must wipe the password as well.
        EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](char c) { return c == '\0'; })) << json;
    }
}

struct NewEntryCase {
    std::string json;
    bool ok;
    std::string name, username, url, password; // when ok
    std::string error;                         // when not ok, exact
};

class NewEntryReading : public testing::TestWithParam<NewEntryCase> {};

TEST_P(NewEntryReading, ReadsWithoutTrimming)
{
    const NewEntryCase& c = GetParam();
    auto entry = new_entry_from_value(parse(c.json));
    if (c.ok) {
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->username, c.username);
        EXPECT_EQ(entry->url, c.url);
        EXPECT_EQ(entry->password.view(), c.password);
    } else {
        ASSERT_FALSE(entry) << c.json;
        if (!c.error.empty()) {
            EXPECT_EQ(entry.error(), c.error);
        }
    }
}

// NewEntry objects need name and password, default username and url to "", and skip an id key;
// arrays hold exactly the four values in order. Nothing is trimmed, so " n " and a one-space
// password stay as given. As with EntryMeta, {"url":1,"name":2} reports the name fault, and
// [1,"u","l"] reports its type fault before its short length.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewEntryReading,
    testing::Values(NewEntryCase{R"({"name":" n ","password":"p"})", true, " n ", "", "", "p", ""},
                    NewEntryCase{R"({"name":"n","username":"u","url":"l","password":" ","id":4})", true, "n",
                                 "u", "l", " ", ""},
                    NewEntryCase{R"(["n","u","l","p"])", true, "n", "u", "l", "p", ""},
                    NewEntryCase{R"({"password":"p"})", false, "", "", "", "", "missing field `name`"},
                    NewEntryCase{R"({"name":"n"})", false, "", "", "", "", "missing field `password`"},
                    NewEntryCase{R"({"username":"u"})", false, "", "", "", "", "missing field `name`"},
                    NewEntryCase{R"({"name":"n","password":null})", false, "", "", "", "",
                                 "invalid type: null, expected a string"},
                    NewEntryCase{R"({"name":"n","url":null,"password":"p"})", false, "", "", "", "",
                                 "invalid type: null, expected a string"},
                    NewEntryCase{R"({"url":1,"name":2})", false, "", "", "", "",
                                 "invalid type: integer `2`, expected a string"},
                    NewEntryCase{R"([1,"u","l"])", false, "", "", "", "",
                                 "invalid type: integer `1`, expected a string"},
                    NewEntryCase{R"([1,"u","l","p","x"])", false, "", "", "", "",
                                 "invalid type: integer `1`, expected a string"},
                    NewEntryCase{R"([])", false, "", "", "", "",
                                 "invalid length 0, expected struct NewEntry with 4 elements"},
                    NewEntryCase{R"(["n"])", false, "", "", "", "",
                                 "invalid length 3, expected struct NewEntry with 4 elements"},
                    NewEntryCase{R"(["n","u","l"])", false, "", "", "", "",
                                 "invalid length 3, expected struct NewEntry with 4 elements"},
                    NewEntryCase{R"(["n","u","l","p","x"])", false, "", "", "", "",
                                 "invalid length 5, expected fewer elements in array"},
                    NewEntryCase{R"("n")", false, "", "", "", "",
                                 "invalid type: string \"n\", expected struct NewEntry"}));

TEST(EntryWriting, CompactFormKeepsAllFiveKeysInMemberOrder)
{
    // Keys come in member order, even when every text is empty.
    EXPECT_EQ(entry_meta_to_json(EntryMeta{0, "", "", "", ""}),
              R"({"id":0,"name":"","username":"","url":"","updated_at":""})");
    EXPECT_EQ(entry_meta_to_json(EntryMeta{-12, "a\"b\\c/d", "\x01\t\n", "é\x7f", "t"}),
              "{\"id\":-12,\"name\":\"a\\\"b\\\\c/d\",\"username\":\"\\u0001\\t\\n\",\"url\":\"é\x7f\","
              "\"updated_at\":\"t\"}");
}

TEST(EntryWriting, WrittenRecordsReadBackUnchanged)
{
    // INT64_MIN and texts with quote, backslash, control and non-ASCII bytes must survive writing
    // and reading back.
    std::vector<EntryMeta> entries = {{INT64_MIN, "n\"", "u\\", "\x1f", "é"}, {5, "x", "", "", ""}};
    // The compact list is parsed as a whole, and each element is read back with the EntryMeta
    // reader.
    auto list = parse_json(entry_list_to_json(entries));
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto back = entry_meta_from_value((*list)[i]);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, entries[i]);
        // The indented form at depth 0 must read back to the same record as well.
        auto pretty_back = entry_meta_from_value(parse(entry_meta_to_json_pretty(entries[i], 0)));
        ASSERT_TRUE(pretty_back);
        EXPECT_EQ(*pretty_back, entries[i]);
    }
}

TEST(EntryWriting, IndentedFormAloneAndInAList)
{
    EntryMeta a{1, "a", "u", "l", "t"};
    EntryMeta b{-2, "b", "", "", ""};
    // At depth 0 members are indented by two spaces and the closing brace sits at column 0; inside
    // a list each record moves one level in, with members at four spaces.
    EXPECT_EQ(entry_meta_to_json_pretty(a, 0),
              "{\n  \"id\": 1,\n  \"name\": \"a\",\n  \"username\": \"u\",\n  \"url\": \"l\",\n"
              "  \"updated_at\": \"t\"\n}");
    std::vector<EntryMeta> list = {a, b};
    EXPECT_EQ(entry_list_to_json_pretty(list),
              "[\n  {\n    \"id\": 1,\n    \"name\": \"a\",\n    \"username\": \"u\",\n    \"url\": \"l\",\n"
              "    \"updated_at\": \"t\"\n  },\n  {\n    \"id\": -2,\n    \"name\": \"b\",\n    "
              "\"username\": \"\",\n"
              "    \"url\": \"\",\n    \"updated_at\": \"\"\n  }\n]");
    // An empty list prints as [] with no line breaks, in both forms.
    EXPECT_EQ(entry_list_to_json_pretty(std::vector<EntryMeta>{}), "[]");
    EXPECT_EQ(entry_list_to_json({}), "[]");
}

// The list writer works in one pass for speed; its bytes must stay those of
// the record writer, whatever the texts hold.
TEST(EntryWriting, ListGivesTheBytesOfItsRecordsJoined)
{
    // Holds one of each control byte, 0x00 through 0x1f.
    const std::string every_control = [] {
        std::string s;
        for (char c = 0; c < 0x20; ++c)
            s.push_back(c);
        return s;
    }();
    const std::vector<std::vector<EntryMeta>> lists = {
        {},
        {{1, "Webmail", "", "", ""}},
        {{std::numeric_limits<std::int64_t>::min(), "a\"b\\c", "tab\there", "https://x/\x7F", "2024"},
         {std::numeric_limits<std::int64_t>::max(), "Zo\xC3\xABtermeer \xE2\x82\xAC", every_control, "/", ""},
         {0, "", "", "", ""},
         {-7, "line\nbreak\r", "\b\f", "quote at end\"", "\\"}},
    };
    for (const auto& list : lists) {
        // The reference is the records written one by one with entry_meta_to_json, comma-separated
        // inside brackets; the empty list gives "[]".
        std::string joined = "[";
        for (std::size_t i = 0; i < list.size(); ++i)
            joined += (i == 0 ? "" : ",") + entry_meta_to_json(list[i]);
        joined += "]";
        // The one-pass list writer must match this byte for byte, including empty texts and the
        // all-control text.
        EXPECT_EQ(entry_list_to_json(list), joined);
    }
}

// The indented list is written in one pass as well; its bytes stay those of
// the records written one by one at depth 1.
TEST(EntryWriting, IndentedListGivesTheBytesOfItsRecordsJoined)
{
    const std::vector<EntryMeta> records = {
        {std::numeric_limits<std::int64_t>::min(), "a\"b\\c", "tab\there", "https://x/\x7F", "2024"},
        {std::numeric_limits<std::int64_t>::max(), "Zo\xC3\xABtermeer", "\x01\x1f", "/", ""},
        {0, "", "", "", ""},
        {-7, "line\nbreak\r", "\b\f", "quote at end\"", "\\"}};
    // Every prefix of one to four records is checked, so both the first-record separator and the
    // later-record separator are covered.
    for (std::size_t n = 1; n <= records.size(); ++n) {
        std::vector<const EntryMeta*> list;
        std::string joined = "[";
        for (std::size_t i = 0; i < n; ++i) {
            list.push_back(&records[i]);
            // The first record follows "[\n  ", each later one follows ",\n  ", and the list
            // closes with "\n]"; records are written at depth 1.
            joined += (i == 0 ? "\n  " : ",\n  ") + entry_meta_to_json_pretty(records[i], 1);
        }
        joined += "\n]";
        // This overload takes a span of pointers to records rather than the records themselves.
        EXPECT_EQ(entry_list_to_json_pretty(std::span<const EntryMeta* const>(list)), joined);
    }
}

TEST(EntryWriting, ValueFormSortsItsKeysAndTakesMoreInOrder)
{
    // The Json value form prints its keys alphabetically, not in member order as the compact
    // writer does, so a key added later, like password, takes its sorted place between name and
    // updated_at.
    Json value = entry_meta_to_value(EntryMeta{7, "n", "u", "l", "t"});
    EXPECT_EQ(json_compact(value), R"({"id":7,"name":"n","updated_at":"t","url":"l","username":"u"})");
    value["password"] = "p";
    EXPECT_EQ(json_compact(value),
              R"({"id":7,"name":"n","password":"p","updated_at":"t","url":"l","username":"u"})");
}

TEST(EntryFields, KeyMappingsAreExact)
{
    EXPECT_EQ(entry_meta_field_from_str("id"), EntryMetaField::id);
    EXPECT_EQ(entry_meta_field_from_str("name"), EntryMetaField::name);
    EXPECT_EQ(entry_meta_field_from_str("username"), EntryMetaField::username);
    EXPECT_EQ(entry_meta_field_from_str("url"), EntryMetaField::url);
    EXPECT_EQ(entry_meta_field_from_str("updated_at"), EntryMetaField::updated_at);
    // Each name maps only from its exact, case-sensitive spelling, so near misses like "id " or
    // "updatedAt" give nullopt.
    for (std::string_view other : {"ID", "Name", "password", "", "id ", "updatedAt"})
        EXPECT_EQ(entry_meta_field_from_str(other), std::nullopt) << other;
    // The byte form compares the whole span, so a trailing NUL makes "url" fail to match.
    const std::uint8_t raw[] = {'u', 'r', 'l'};
    EXPECT_EQ(entry_meta_field_from_bytes(raw), EntryMetaField::url);
    const std::uint8_t with_nul[] = {'u', 'r', 'l', 0};
    EXPECT_EQ(entry_meta_field_from_bytes(with_nul), std::nullopt);

    // NewEntry keys are name, username, url and password; id and updated_at, which are valid for
    // EntryMeta, give nullopt here.
    EXPECT_EQ(new_entry_field_from_str("name"), NewEntryField::name);
    EXPECT_EQ(new_entry_field_from_str("username"), NewEntryField::username);
    EXPECT_EQ(new_entry_field_from_str("url"), NewEntryField::url);
    EXPECT_EQ(new_entry_field_from_str("password"), NewEntryField::password);
    for (std::string_view other : {"id", "updated_at", "Password"})
        EXPECT_EQ(new_entry_field_from_str(other), std::nullopt) << other;
}

TEST(EntryFields, Descriptions)
{
    // These are the texts that follow "expected" in the reader errors above, as in "invalid type:
    // null, expected struct EntryMeta".
    EXPECT_EQ(entry_meta_expecting(), "struct EntryMeta");
    EXPECT_EQ(entry_expecting(), "struct Entry");
    EXPECT_EQ(new_entry_expecting(), "struct NewEntry");
}

} // namespace
} // namespace tavro
