// The console's narrowing and ordering of search results, the reading of an
// entry's name for get, and the console's JSON texts.

#include "cli/entry_filter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::cli {

using api::Entry;
using api::entry_list_to_json_pretty;
using api::EntryMeta;
using api::EntryRef;

namespace {

// Test input for one entry; username and url default to empty.
struct Row {
    std::string name;
    std::string username = "";
    std::string url = "";
};

// Entries with ids 1, 2, 3, ... in the service's order.
std::vector<EntryMeta> service_list(const std::vector<Row>& rows)
{
    // The id is the size before the push, plus one, so the first row gets id 1.
    std::vector<EntryMeta> entries;
    for (const Row& r : rows)
        entries.push_back({static_cast<std::int64_t>(entries.size() + 1), r.name, r.username, r.url, ""});
    return entries;
}

// Turns filter_entries' pointers into ids so the expectations can be written as numbers.
std::vector<std::int64_t> result_ids(const std::vector<EntryMeta>& entries, std::string_view query)
{
    std::vector<std::int64_t> ids;
    for (const EntryMeta* e : filter_entries(entries, query))
        ids.push_back(e->id);
    return ids;
}

struct OrderCase {
    const char* what;
    std::vector<Row> rows;
    std::string query;
    std::vector<std::int64_t> expected;
};

// Matches whose name starts with the query come first, then the other matches. Within each group,
// lower-cased names are compared byte by byte as unsigned, so bytes from 0x80 up sort after ASCII,
// and equal names keep the service order. In the first case "Mail" (3) sorts before "mail-archive"
// (2), and "Webmail" (1) comes last.
TEST(FilterEntries, KeepsMatchesAndOrdersThem)
{
    const std::vector<OrderCase> cases = {
        {"names that begin with the query first, the shorter one first",
         {{"Webmail"}, {"mail-archive"}, {"Mail"}},
         "mail",
         {3, 2, 1}},
        {"user name and URL matches follow every name-prefix match, then sort by name",
         {{"Other", "", "https://mail.example"}, {"Gmail"}, {"Bank", "mail@bank.nl"}, {"Mailbox"}},
         "mail",
         {4, 3, 2, 1}},
        {"equal lower-cased names keep the service order", {{"mail"}, {"Mail"}, {"MAIL"}}, "mail", {1, 2, 3}},
        {"equal lower-cased names keep the service order (reversed)",
         {{"MAIL"}, {"Mail"}, {"mail"}},
         "MAIL",
         {1, 2, 3}},
        {"the empty query keeps everything in lower-cased name order",
         {{"b"}, {"A"}, {"c"}, {"a"}},
         "",
         {2, 4, 1, 3}},
        {"white space only is the empty query", {{"b"}, {"a"}}, " \t\xE3\x80\x80", {2, 1}},
        {"the query is trimmed and lower-cased", {{"xmail"}, {"MAILER"}, {"post"}}, "  MaIl \t", {2, 1}},
        {"byte order: non-ASCII after ASCII, unsigned",
         {{"\xC3\xA9mile"},
          {"zeta"},
          {"\xC3\x89"
           "clair"},
          {"apple"}},
         "",
         {4, 2, 3, 1}},
        {"id and update time are not searched", {{"x"}}, "1", {}},
        {"nothing matches", {{"Webmail"}, {"Bank", "jan"}}, "zzz", {}},
        {"the query must occur as one piece", {{"m-a-i-l"}, {"liam"}}, "mail", {}},
    };
    for (const OrderCase& c : cases) {
        auto entries = service_list(c.rows);
        EXPECT_EQ(result_ids(entries, c.query), c.expected) << c.what;
    }
}

// Row i gets spelling (i*7)%5, so all five spellings appear spread over 200 rows. The four that
// lower to "mail" are equal prefix matches, so the expected result is their ids in service order,
// followed by the Webmail ids in service order.
TEST(FilterEntries, EqualNamesKeepTheServiceOrderInALongList)
{
    // Long enough that a sort which is not stable does reorder equal keys.
    std::vector<Row> rows;
    const char* spellings[] = {"Mail", "mail", "MAIL", "Webmail", "mAil"};
    for (int i = 0; i < 200; ++i)
        rows.push_back({spellings[(i * 7) % 5]});
    auto entries = service_list(rows);
    std::vector<std::int64_t> mails, webmails;
    for (const EntryMeta& e : entries)
        (e.name == "Webmail" ? webmails : mails).push_back(e.id);
    mails.insert(mails.end(), webmails.begin(), webmails.end());
    EXPECT_EQ(result_ids(entries, "MAIL"), mails);
}

// The result holds addresses into the given vector, so it is valid only while entries lives
// unchanged.
TEST(FilterEntries, PointsIntoTheServiceListWithoutCopying)
{
    auto entries = service_list({{"b"}, {"a"}});
    auto result = filter_entries(entries, "");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], &entries[1]);
    EXPECT_EQ(result[1], &entries[0]);
}

struct MatchCase {
    const char* what;
    std::string query; // as typed
    Row entry;
    bool expected;
};

// The query and the fields are lower-cased as whole texts with the full mapping, not case folding,
// so a final sigma depends on its place in the word. Each case is checked through entry_matches
// with the lowered query and through filter_entries with the raw query, so both paths must agree.
TEST(EntryMatches, UsesTheFullLowerCaseMappingOfWholeTexts)
{
    const std::vector<MatchCase> cases = {
        {"final sigma in the query meets a final sigma in the name", "ΟΔΟΣ", {"οδος"}, true},
        {"final sigma inside a longer name", "ΟΔΟΣ", {"Κεντρική ΟΔΟΣ 5"}, true},
        {"a capital sigma inside a word is a medial sigma", "ΟΔΟΣ", {"ΟΔΟΣΑ"}, false},
        {"dotted capital I lowers to i with a combining dot", "İ", {"İstanbul"}, true},
        {"so it does not find a plain i", "İ", {"istanbul"}, false},
        {"a plain i finds the dotted capital I", "i", {"İzmir"}, true},
        {"capital sharp s lowers to sharp s", "STRAẞE", {"straße"}, true},
        {"lower-casing is not case folding", "STRASSE", {"Straße"}, false},
        {"user name is searched", "JAN", {"Bank", "Jan.de.Vries"}, true},
        {"URL is searched", "EXAMPLE.NL", {"Bank", "", "https://www.Example.nl/login"}, true},
        {"the empty query matches anything", "", {"x"}, true},
    };
    for (const MatchCase& c : cases) {
        EntryMeta entry{1, c.entry.name, c.entry.username, c.entry.url, ""};
        EXPECT_EQ(entry_matches(lower_search_query(c.query), entry), c.expected) << c.what;
        EXPECT_EQ(filter_entries(std::vector<EntryMeta>{entry}, c.query).size(), c.expected ? 1u : 0u)
            << c.what;
    }
}

// Equal keys compare false both ways, as a sort's strict weak order requires. A prefix match comes
// before an entry that is not one. With an empty query, or one that no name starts with, plain
// name order applies: "mail" before "webmail".
TEST(SearchResultOrder, IsAStrictOrderOnLowerCasedNames)
{
    const EntryMeta upper{1, "Mail", "", "", ""};
    const EntryMeta lower{2, "mail", "", "", ""};
    const EntryMeta web{3, "Webmail", "", "", ""};
    EXPECT_FALSE(search_result_order("mail", upper, lower));
    EXPECT_FALSE(search_result_order("mail", lower, upper));
    EXPECT_TRUE(search_result_order("mail", upper, web));
    EXPECT_FALSE(search_result_order("mail", web, upper));
    // Without the prefix rule, plain name order.
    EXPECT_TRUE(search_result_order("", upper, web));
    EXPECT_TRUE(search_result_order("x", upper, web));
}

struct RefCase {
    std::string text;
    std::variant<std::int64_t, std::string> expected;
};

// An id is "id:" or "#", an optional sign, then ASCII digits that fit in int64, with white space
// trimmed around the text. The prefix is case-sensitive, no space may follow the colon, and hex or
// one past INT64_MAX falls back to a name. Plain digits are a name too, which is returned trimmed
// as a string_view.
TEST(ParseEntryRef, ReadsIdsAndFallsBackToTheTrimmedName)
{
    const std::vector<RefCase> cases = {
        {"id:42", 42},
        {"#42", 42},
        {"id:+42", 42},
        {"id:-7", -7},
        {"#-0", 0},
        {"  id:42  ", 42},
        {"\xE2\x80\x83#42\t", 42},
        {"id:9223372036854775807", INT64_MAX},
        {"id:-9223372036854775808", INT64_MIN},
        {"id:9223372036854775808", std::string("id:9223372036854775808")},
        {"ID:42", std::string("ID:42")},
        {"id: 42", std::string("id: 42")},
        {"#42a", std::string("#42a")},
        {"#", std::string("#")},
        {"id:", std::string("id:")},
        {"id:+-1", std::string("id:+-1")},
        {"id:0x10", std::string("id:0x10")},
        {"#\xD9\xA4\xD9\xA2", std::string("#\xD9\xA4\xD9\xA2")}, // Arabic-Indic digits are not ASCII digits
        {"42", std::string("42")},
        {"12345678901234567890", std::string("12345678901234567890")},
        {"  my mail ", std::string("my mail")},
        {"id:id:4", std::string("id:id:4")},
    };
    for (const RefCase& c : cases) {
        EntryRef ref = parse_entry_ref(c.text);
        if (std::holds_alternative<std::int64_t>(c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(ref)) << c.text;
            EXPECT_EQ(std::get<std::int64_t>(ref), std::get<std::int64_t>(c.expected)) << c.text;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string_view>(ref)) << c.text;
            EXPECT_EQ(std::get<std::string_view>(ref), std::get<std::string>(c.expected)) << c.text;
        }
    }
}

// An empty list gives "[]". Objects are indented two spaces and fields four, in the order id,
// name, username, url, updated_at, with no final newline. Quotes and backslashes are escaped,
// while multi-byte text is written as is.
TEST(ConsoleJson, ListLayoutByteForByte)
{
    EXPECT_EQ(entry_list_to_json_pretty(std::vector<const EntryMeta*>{}), "[]");
    const EntryMeta a{-3, "Bank \"zakelijk\"", "jan", "", "2024-01-02"};
    const EntryMeta b{7, "caf\xC3\xA9\\x", "", "https://a/b", ""};
    const std::vector<const EntryMeta*> list = {&a, &b};
    EXPECT_EQ(entry_list_to_json_pretty(list), "[\n"
                                               "  {\n"
                                               "    \"id\": -3,\n"
                                               "    \"name\": \"Bank \\\"zakelijk\\\"\",\n"
                                               "    \"username\": \"jan\",\n"
                                               "    \"url\": \"\",\n"
                                               "    \"updated_at\": \"2024-01-02\"\n"
                                               "  },\n"
                                               "  {\n"
                                               "    \"id\": 7,\n"
                                               "    \"name\": \"caf\xC3\xA9\\\\x\",\n"
                                               "    \"username\": \"\",\n"
                                               "    \"url\": \"https://a/b\",\n"
                                               "    \"updated_at\": \"\"\n"
                                               "  }\n"
                                               "]");
}

TEST(ConsoleJson, FetchedEntryHasSortedKeysAndTheEscapedPassword)
{
    const Entry entry{{42, "Mail", "jan", "https://mail.example/", "2024-05-01T10:00:00Z"},
                      SecretString("p\"w\\d\b\t\n\f\r\x01\x1f\x7f/\xE2\x82\xAC")};
    EXPECT_EQ(entry_to_json_pretty(entry).view(),
              "{\n"
              "  \"id\": 42,\n"
              "  \"name\": \"Mail\",\n"
              "  \"password\": \"p\\\"w\\\\d\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/\xE2\x82\xAC\",\n"
              "  \"updated_at\": \"2024-05-01T10:00:00Z\",\n"
              "  \"url\": \"https://mail.example/\",\n"
              "  \"username\": \"jan\"\n"
              "}");
}

} // namespace
} // namespace tavro::cli
