// The checks that stand between the page's scripts and the shell: the one
// message shape, the permission table, our origin, and which file a request
// path is served.

#include "gui/setup/permissions.hpp"
#include "gui/view/kept_reply.hpp"
#include "gui/view/origin.hpp"
#include "gui/view/page_message.hpp"
#include "gui/view/page_request.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <variant>

namespace tavro::gui {
namespace {

TEST(PageMessage, InvokeCarriesTheArgumentTextUnchanged)
{
    // The dispatcher reads the arguments by its own JSON rules, so the text
    // must reach it as the page wrote it, not re-encoded.
    auto message = parse_page_message(R"({"invoke":"list","json":"{\"force\": false, \"x\": -0}"})");
    ASSERT_TRUE(message) << message.error();
    auto& invoke = std::get<InvokeMessage>(*message);
    EXPECT_EQ(invoke.command, "list");
    EXPECT_EQ(invoke.body.kind, pagecommands::BodyKind::json);
    EXPECT_EQ(invoke.body.bytes, R"({"force": false, "x": -0})");
}

TEST(PageMessage, InvokeWithRawBytes)
{
    // raw is a list of whole numbers from 0 to 255, each turned into one byte. Here 0 becomes an
    // embedded zero byte, hence the explicit length in the expectation.
    auto message = parse_page_message(R"({"invoke":"copy","raw":[0,1,255]})");
    ASSERT_TRUE(message) << message.error();
    auto& invoke = std::get<InvokeMessage>(*message);
    EXPECT_EQ(invoke.body.kind, pagecommands::BodyKind::raw);
    EXPECT_EQ(invoke.body.bytes, std::string("\x00\x01\xff", 3));
}

TEST(PageMessage, InvokeNamesTheReplyThePageHolds)
{
    // held names a reply the page already has by its digest. The malformed cases below refuse a
    // short text and 64 capitals, so a digest that passes is lowercase.
    const std::string digest = reply_digest("[]");
    auto message =
        parse_page_message(R"({"invoke":"list","json":"{\"force\":false}","held":")" + digest + "\"}");
    ASSERT_TRUE(message) << message.error();
    auto& invoke = std::get<InvokeMessage>(*message);
    EXPECT_EQ(invoke.body.bytes, R"({"force":false})");
    EXPECT_EQ(invoke.held, digest);
    auto plain = parse_page_message(R"({"invoke":"list","json":"{}"})");
    ASSERT_TRUE(plain);
    // Without held the field is empty, and wire_text treats an empty digest as holding nothing.
    EXPECT_EQ(std::get<InvokeMessage>(*plain).held, "");
}

TEST(PageMessage, ShellAndListenMessages)
{
    // A message has exactly one kind member: invoke, shell or listen.
    auto shell = parse_page_message(R"({"shell":"window.show"})");
    ASSERT_TRUE(shell);
    EXPECT_EQ(std::get<ShellMessage>(*shell).operation, "window.show");
    auto listen = parse_page_message(R"({"listen":"tavro-open"})");
    ASSERT_TRUE(listen);
    EXPECT_EQ(std::get<ListenMessage>(*listen).event, "tavro-open");
}

struct BadMessage {
    const char* what;
    std::string text;
};

class MalformedMessage : public ::testing::TestWithParam<BadMessage> {};

TEST_P(MalformedMessage, IsRefusedWithTheShellsText)
{
    auto message = parse_page_message(GetParam().text);
    ASSERT_FALSE(message) << GetParam().what;
    // Every refusal starts with this same prefix, whatever its cause.
    EXPECT_TRUE(message.error().starts_with("Ongeldig bericht van de pagina: ")) << message.error();
}

// Together these cases are the shape rules. A message is an object and nothing else. An invoke has
// exactly one body, either json as a string or raw as a list of whole numbers from 0 to 255. No
// member besides invoke, json or raw, and held is allowed. held may appear only beside a body and
// only as a lowercase digest. shell and listen take a text and nothing more. The name is capped at
// MAX_NAME_BYTES. A 200000-deep array must come back as a refusal with the usual prefix.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MalformedMessage,
    ::testing::Values(BadMessage{"not JSON", "{invoke: list}"}, BadMessage{"empty", ""},
                      BadMessage{"an array", R"(["list"])"}, BadMessage{"a string", R"("list")"},
                      BadMessage{"no kind", R"({"cmd":"list","json":"{}"})"},
                      BadMessage{"no body", R"({"invoke":"list"})"},
                      BadMessage{"two bodies", R"({"invoke":"list","json":"{}","raw":[]})"},
                      BadMessage{"extra member", R"({"invoke":"list","json":"{}","x":1})"},
                      BadMessage{"held alone",
                                 R"({"invoke":"list","held":")" + std::string(64, 'a') + R"("})"},
                      BadMessage{"held not a digest", R"({"invoke":"list","json":"{}","held":"abc"})"},
                      BadMessage{"held in capitals",
                                 R"({"invoke":"list","json":"{}","held":")" + std::string(64, 'A') + R"("})"},
                      BadMessage{"held not a text", R"({"invoke":"list","json":"{}","held":7})"},
                      BadMessage{"json not a text", R"({"invoke":"list","json":{"force":true}})"},
                      BadMessage{"name not a text", R"({"invoke":7,"json":"{}"})"},
                      BadMessage{"name too long", R"({"invoke":")" + std::string(MAX_NAME_BYTES + 1, 'a') +
                                                      R"(","json":"{}"})"},
                      BadMessage{"raw not a list", R"({"invoke":"list","raw":"AAE="})"},
                      BadMessage{"raw above a byte", R"({"invoke":"list","raw":[256]})"},
                      BadMessage{"raw negative", R"({"invoke":"list","raw":[-1]})"},
                      BadMessage{"raw fraction", R"({"invoke":"list","raw":[1.5]})"},
                      BadMessage{"shell with extra", R"({"shell":"window.show","label":"other"})"},
                      BadMessage{"listen not a text", R"({"listen":null})"},
                      BadMessage{"nested past the depth limit", R"({"invoke":"x","json":"{}","deep":)" +
                                                                    std::string(200000, '[') +
                                                                    std::string(200000, ']') + "}"}));

TEST(PageMessage, AMessageAboveTheCapIsRefusedBeforeItIsRead)
{
    // The spaces alone fill MAX_MESSAGE_BYTES, so the wrapper pushes the text just above the cap.
    // The error gives the cap as 1048576 and carries no invalid-message prefix, so the size is
    // checked before any parsing.
    std::string huge = R"({"invoke":"list","json":")" + std::string(MAX_MESSAGE_BYTES, ' ') + R"("})";
    auto message = parse_page_message(huge);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), "Bericht van de pagina is te groot (meer dan 1048576 bytes).");
}

// A large list as the list page command writes it, with texts that take
// every width in UTF-8 and in UTF-16, and separators inside strings.
std::string large_list(std::size_t count)
{
    std::string json = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            json += ',';
        json += R"({"id":)" + std::to_string(i) + R"(,"name":"Invoer, [)" + std::to_string(i) +
                R"(] caf\u00e9 é € 𝄞 \"x\\","username":"{a}","url":"","updated_at":""})";
    }
    return json + "]";
}

// The UTF-16 index of every byte offset that begins a character.
std::size_t utf16_offset(std::string_view text, std::size_t bytes)
{
    std::size_t units = 0;
    // Continuation bytes (10xxxxxx) add nothing. A lead byte of 0xF0 or above starts a four-byte
    // character, which counts as 2 units, and any other lead byte counts as 1. For example, "é€𝄞"
    // is 9 bytes and gives 1 + 1 + 2 = 4 units.
    for (std::size_t i = 0; i < bytes; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

TEST(KeptReply, ASmallReplyGoesAsItIs)
{
    const std::string json = large_list(3);
    // Below KEEP_BYTES a reply is sent exactly as given, even when the page already holds it.
    ASSERT_LT(json.size(), KEEP_BYTES);
    EXPECT_EQ(wire_text(json, ""), json);
    EXPECT_EQ(wire_text(json, reply_digest(json)), json);
}

TEST(KeptReply, ALargeReplyIsKeptWithItsDigestAndItsPieces)
{
    const std::string json = large_list(5000);
    ASSERT_GT(json.size(), 2 * PIECE_BYTES);
    const std::string digest = reply_digest(json);
    EXPECT_TRUE(is_digest(digest));
    // A large reply goes out as a header line, then a newline, then the transport form. The header
    // is '=', then the digest, then the end of each piece, and those ends are taken from the
    // transport form, not from the original text.
    const std::string wire = wire_text(json, "");
    const std::size_t eol = wire.find('\n');
    ASSERT_NE(eol, std::string::npos);
    const std::string sent = wire.substr(eol + 1);
    EXPECT_EQ(sent, transport_form(json));
    std::string header = "=" + digest;
    for (std::size_t end : piece_ends(sent))
        header += " " + std::to_string(end);
    EXPECT_EQ(wire.substr(0, eol), header);
    // Another digest held: the page holds another list.
    EXPECT_EQ(wire_text(json, reply_digest("[]")), wire);
}

struct FormCase {
    const char* what;
    std::string json;
    bool escaped;
};

class TransportForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(TransportForm, KeepsTheValue)
{
    const auto& c = GetParam();
    const std::string sent = transport_form(c.json);
    // The transport form either leaves the text unchanged or turns it into pure ASCII that parses
    // to the same value.
    if (!c.escaped) {
        EXPECT_EQ(sent, c.json);
        return;
    }
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](char ch) { return (ch & 0x80) == 0; })) << sent;
    auto before = parse_json(c.json);
    auto after = parse_json(sent);
    ASSERT_TRUE(before && after) << sent;
    EXPECT_EQ(*before, *after) << sent;
}

// The cases show when escaping happens. Plain ASCII needs none. A few non-ASCII characters among
// much ASCII are escaped. Text mostly outside ASCII stays as UTF-8. Text that is not valid UTF-8
// passes through untouched.
INSTANTIATE_TEST_SUITE_P(
    Texts, TransportForm,
    ::testing::Values(
        FormCase{"ASCII", R"([{"name":"Bank \"x\" \\u00e9"}])", false},
        FormCase{"a few accents", large_list(4), true},
        FormCase{"every width", R"(["Zoë ĳ € 𝄞 ǅ İ a long tail of plain text beside them"])", true},
        FormCase{"mostly outside ASCII", R"(["日本語のテキスト","Ελληνικά κείμενα"])", false},
        FormCase{"not UTF-8", std::string("[\"caf\xE9 with plain text enough to count\"]"), false}));

TEST(KeptReply, TheReplyThePageHoldsGoesAsAReference)
{
    const std::string json = large_list(5000);
    // When the held digest matches, only '#' and the digest are sent, with no body.
    EXPECT_EQ(wire_text(json, reply_digest(json)), "#" + reply_digest(json));
    // One entry changed: sent whole.
    std::string changed = json;
    // Changing one letter in entry 4000 changes the digest, so the held digest no longer matches
    // and the reply goes whole, behind its '=' header.
    changed[changed.find("Invoer, [4000]")] = 'i';
    EXPECT_EQ(wire_text(changed, reply_digest(json))[0], '=');
}

TEST(KeptReply, PiecesEndAtTheCommasBetweenTopLevelElements)
{
    const std::string json = large_list(5000);
    const auto ends = piece_ends(json, 4096);
    // With pieces of 4096, the test wants more ends than half the number of 4096-byte blocks in
    // the text.
    ASSERT_GT(ends.size(), json.size() / 4096 / 2);
    // Each end is a comma before the next record, never one inside a string
    // or a record, counted as the page counts.
    std::size_t byte = 0;
    for (std::size_t end : ends) {
        // Ends are counted in UTF-16 units, so the byte scan moves record by record until its
        // UTF-16 offset reaches the end. That point must land exactly on a ',{"id":' boundary.
        while (utf16_offset(json, byte) < end)
            byte = json.find(",{\"id\":", byte + 1);
        ASSERT_EQ(utf16_offset(json, byte), end);
        EXPECT_EQ(json.substr(byte, 7), R"(,{"id":)");
    }
    // There are no ends when the text fits in one piece, or when the top-level value is an object
    // rather than a list.
    EXPECT_TRUE(piece_ends(json.substr(0, 4096), 4096).empty());
    EXPECT_TRUE(piece_ends(R"({"list":)" + json + "}", 4096).empty());
}

struct PermissionCase {
    std::string_view operation;
    std::string_view label;
    bool local;
    bool allowed;
};

class AppPermissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(AppPermissions, GrantOnlyListenShowHideAndFocusOnMainFromOurOrigin)
{
    const auto& c = GetParam();
    // The app table allows only listen, window.show, window.hide and window.set_focus. It allows
    // them only for the label "main", matched exactly, and only when the call is local. Operation
    // names are case-sensitive, and an empty operation or label is refused.
    EXPECT_EQ(app_permission_table().allows(c.operation, CallSource{c.label, c.local}), c.allowed)
        << c.operation << " " << c.label << " " << c.local;
}

INSTANTIATE_TEST_SUITE_P(Table, AppPermissions,
                         ::testing::Values(PermissionCase{OP_LISTEN, "main", true, true},
                                           PermissionCase{OP_WINDOW_SHOW, "main", true, true},
                                           PermissionCase{OP_WINDOW_HIDE, "main", true, true},
                                           PermissionCase{OP_WINDOW_SET_FOCUS, "main", true, true},
                                           PermissionCase{"window.set_size", "main", true, false},
                                           PermissionCase{"window.set_position", "main", true, false},
                                           PermissionCase{"window.close", "main", true, false},
                                           PermissionCase{"app.exit", "main", true, false},
                                           PermissionCase{"window.Show", "main", true, false},
                                           PermissionCase{"", "main", true, false},
                                           PermissionCase{OP_WINDOW_SHOW, "main", false, false},
                                           PermissionCase{OP_LISTEN, "main", false, false},
                                           PermissionCase{OP_WINDOW_SHOW, "mainx", true, false},
                                           PermissionCase{OP_WINDOW_SHOW, "other", true, false},
                                           PermissionCase{OP_WINDOW_SHOW, "", true, false}));

TEST(Permissions, WindowPatternsAreGlobs)
{
    // '*' in a rule's pattern matches any rest of the label. A label with an embedded NUL is still
    // refused, even though its visible prefix matches.
    PermissionTable table({{"window.show", "pop-*", true}});
    EXPECT_TRUE(table.allows("window.show", {"pop-1", true}));
    EXPECT_FALSE(table.allows("window.show", {"main", true}));
    EXPECT_FALSE(table.allows("window.show", {std::string_view("pop-\0x", 6), true}));
}

TEST(Permissions, RefusalNamesTheOperation)
{
    EXPECT_EQ(refused_operation_text("window.set_size"), "Niet toegestaan voor deze pagina: window.set_size");
}

struct OriginCase {
    std::string_view uri;
    bool ours;
};

class OwnOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OwnOrigin, OnlyTavroLocalhostItself)
{
    EXPECT_EQ(is_own_origin(GetParam().uri), GetParam().ours);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, OwnOrigin,
    ::testing::Values(
        OriginCase{"tavro://localhost/index.html", true}, OriginCase{"tavro://localhost/", true},
        OriginCase{"tavro://localhost", true}, OriginCase{"tavro://localhost/a?b#c", true},
        OriginCase{"tavro://localhost.evil/", false}, OriginCase{"tavro://localhost:8080/", false},
        OriginCase{"tavro://localhost@evil/", false}, OriginCase{"tavro://user@localhost/", false},
        OriginCase{"tavro://LOCALHOST/", false}, OriginCase{"TAVRO://localhost/", false},
        OriginCase{"tavro://other/", false}, OriginCase{"https://localhost/", false},
        OriginCase{"about:blank", false}, OriginCase{"data:text/html,x", false}, OriginCase{"", false}));

struct KeyCase {
    std::string_view path;
    std::string_view key;
};

class PageKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PageKey, FallsBackThroughHtmlIndexAndTheStartPage)
{
    const std::set<std::string, std::less<>> stored = {"/index.html", "/app.js",     "/style.css",
                                                       "/icon.png",   "/guide.html", "/docs/index.html"};
    auto key = resolve_page_key(GetParam().path, [&](std::string_view k) { return stored.contains(k); });
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, GetParam().key);
}

// A stored path is served as it is. Otherwise the lookup tries the path with .html or with
// /index.html added, and after that the start page. Matching is exact and case-sensitive, so a
// trailing slash, capitals or "/../" end on /index.html.
INSTANTIATE_TEST_SUITE_P(Paths, PageKey,
                         ::testing::Values(KeyCase{"/app.js", "/app.js"}, KeyCase{"/icon.png", "/icon.png"},
                                           KeyCase{"/guide", "/guide.html"},
                                           KeyCase{"/docs", "/docs/index.html"}, KeyCase{"/", "/index.html"},
                                           KeyCase{"", "/index.html"}, KeyCase{"/missing.js", "/index.html"},
                                           KeyCase{"/app.js/", "/index.html"},
                                           KeyCase{"/APP.JS", "/index.html"},
                                           KeyCase{"/../app.js", "/index.html"}));

TEST(PageKey, NothingWhenNotEvenTheStartPageIsStored)
{
    // When even /index.html is not stored, the result is empty rather than a key.
    EXPECT_FALSE(resolve_page_key("/x", [](std::string_view) { return false; }));
}

TEST(PageKey, ContentTypes)
{
    EXPECT_EQ(content_type_of("/index.html"), "text/html");
    EXPECT_EQ(content_type_of("/app.js"), "text/javascript");
    EXPECT_EQ(content_type_of("/style.css"), "text/css");
    EXPECT_EQ(content_type_of("/icon.png"), "image/png");
    // Types follow the extension, and anything not listed gets application/octet-stream.
    EXPECT_EQ(content_type_of("/blob"), "application/octet-stream");
    EXPECT_TRUE(is_html("/index.html"));
    EXPECT_FALSE(is_html("/app.js"));
}

} // namespace
} // namespace tavro::gui
