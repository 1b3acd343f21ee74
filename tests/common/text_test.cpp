// The UTF-8 helpers: decoding (maximal subparts, as the Unicode standard
// recommends), trimming, and the escaped form of text shown on a terminal.
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string lossy; // each ill-formed maximal subpart as U+FFFD
};

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndLossyDecodingFollowTheMaximalSubparts)
{
    const std::vector<Utf8Case> cases = {
        {"", true, ""},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},         // U+10FFFF
        {"\xC3\x28", false, FFFD + "("},                        // lead without its trail
        {"\xC0\xAF", false, FFFD + FFFD},                       // overlong: each byte
        {"\xE0\x80\xAF", false, FFFD + FFFD + FFFD},            // overlong three-byte form
        {"\xED\xA0\x80", false, FFFD + FFFD + FFFD},            // a surrogate
        {"\xF4\x90\x80\x80", false, FFFD + FFFD + FFFD + FFFD}, // above U+10FFFF
        {"\xE2\x82", false, FFFD},                              // cut short: one subpart
        {"\xF0\x9F\x98", false, FFFD},
        {"\xE2\x82x", false, FFFD + "x"},
        {"\x80\xBF", false, FFFD + FFFD}, // lone trail bytes
        {"\xFF\xFE", false, FFFD + FFFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lossy);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    }
}

TEST(Utf8, TrimmingStopsAtBytesThatAreNotUtf8)
{
    EXPECT_EQ(trim_ws("\xE3\x80\x80 a b\xC2\xA0\t"), "a b");
    EXPECT_EQ(trim_ws(" \xFF "), "\xFF");
    EXPECT_EQ(trim_ws(" \x80\xE3\x80\x80"), "\x80");
    EXPECT_EQ(trim_ws("\xE3\x80"), "\xE3\x80");
    EXPECT_EQ(trim_ws("   "), "");
}

TEST(EscapeControls, ControlCharactersAndStrayBytesBecomeVisible)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Webmail", "Webmail"},
        {"caf\xC3\xA9 \xE2\x82\xAC \\x1b", "caf\xC3\xA9 \xE2\x82\xAC \\x1b"}, // the backslash stays
        {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},                       // OSC 52 clipboard write
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},                                 // clear the screen
        {"echt\rnep", "echt\\x0dnep"},                                        // overwrite the line
        {"x\n42\tBank", "x\\x0a42\\x09Bank"},                                 // a forged result line
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        {"\xC2\x9B"
         "31m",
         "\\u009b31m"}, // C1 CSI
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},
        {"\x9B"
         "31m",
         "\\x9b31m"}, // a raw 8-bit CSI
        {"\xE2\x82", "\\xe2\\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(escape_controls(c.text), c.shown);
    }
}

TEST(EscapeControls, JsonKeepsItsValueWithC1ControlsEscaped)
{
    struct Case {
        std::string json;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {R"({"a": "b"})", R"({"a": "b"})"},
        {"\"\xC2\x9B"
         "31m\"",
         R"("\u009b31m")"},                                                       // C1 CSI
        {"[\"\xC2\x80\xC2\x9F\xC2\x85\"]", R"(["\u0080\u009f\u0085"])"},          // both ends, and NEL
        {"\"\xC2\xA0\xC3\x80\xE2\x82\xAC\"", "\"\xC2\xA0\xC3\x80\xE2\x82\xAC\""}, // not C1
        {R"("\u001b[2J")", R"("\u001b[2J")"},                                     // already escaped
        {"\"\xC2", "\"\xC2"},                                                     // a lead byte at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        SecretString out;
        append_json_with_c1_escaped(out, c.json);
        EXPECT_EQ(out.view(), c.shown);
    }
}

} // namespace
} // namespace tavro
