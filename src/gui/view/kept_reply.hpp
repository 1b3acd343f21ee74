#pragma once
// Large replies the page keeps. A list of a hundred thousand entries is some
// ten megabytes of JSON text; sending it again costs the shell a conversion
// to the engine's string form and a copy through the web process's pipe, and
// the page a parse, each time the window opens, although the page already
// holds exactly that list. So the host object keeps the value of a command's
// last large reply together with the digest of its text, and names that
// digest when it calls the command again; a reply whose text has that digest
// goes back as a reference to the value the page holds, and the host object
// hands its caller a copy of it. The caller sees the same value either way.
//
// The text the host object receives for a successful reply (wire_text):
//
//   <JSON text>                        a reply below KEEP_BYTES: as it is
//   #<digest>                          the value kept under <digest>
//   =<digest>[ <n>...]\n<JSON text>    keep this under <digest> (the text in
//                                      its transport_form); each <n> is
//                                      where a piece of a top-level array
//                                      ends (the offset of a separating comma,
//                                      in UTF-16 code units, as the page
//                                      counts), so that the page can read it
//                                      in pieces that each take little time
//
// A JSON text never begins with "#" or "=". <digest> is the lower-case hex
// SHA-256 of the JSON text, DIGEST_CHARS characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui {

// Below this a reply costs less to send than to look up and copy.
inline constexpr std::size_t KEEP_BYTES = 64 * 1024;
// About this much of a large array's text per piece: the page reads a piece
// in a few milliseconds.
inline constexpr std::size_t PIECE_BYTES = 256 * 1024;
inline constexpr std::size_t DIGEST_CHARS = 64;

// Whether text has the form of a digest; the page's claim is checked with it.
bool is_digest(std::string_view text);

std::string reply_digest(std::string_view json);

// The UTF-16 offsets of the commas, outside strings, between elements of a
// top-level array, at which the text is best cut into pieces of about
// piece_bytes; none when json does not begin with "[" or is no larger than
// that. json is valid JSON text.
std::vector<std::size_t> piece_ends(std::string_view json, std::size_t piece_bytes = PIECE_BYTES);

// json as the page is best sent it: the engine holds a text with a character
// outside ASCII as UTF-16, twice the bytes of one that has none, in the shell
// and in the page, and converts it on the way. So the characters outside
// ASCII are written as their \u escapes, unless that makes the text longer
// than its UTF-16 form. The value stays the same.
std::string transport_form(std::string json);

// The text to send for a successful reply json to a page that holds the value
// whose digest is held (empty: none).
std::string wire_text(std::string json, std::string_view held);

} // namespace tavro::gui
