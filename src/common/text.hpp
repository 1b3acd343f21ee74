#pragma once
// Unicode text helpers shared by every module. Texts are UTF-8 std::strings.

#include "common/secret.hpp"

#include <string>
#include <string_view>

namespace tavro {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) noexcept;

// Removes Unicode White_Space at both ends. Invalid UTF-8 is left as it is.
std::string_view trim_ws(std::string_view text) noexcept;

bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The text as it may be shown on a terminal: control characters (C0, DEL and
// C1) and bytes that are not UTF-8 written as visible escapes ("\x1b",
// "\x7f", "\u009b", "\xff"), so that text from elsewhere cannot move the
// cursor, rewrite a line or send the terminal commands. Everything else,
// the backslash included, stays as it is.
std::string escape_controls(std::string_view text);
// The same, appended to a wiping buffer (for a password shown at a terminal).
void append_escaped_controls(SecretString& out, std::string_view text);

// JSON text as it may be shown on a terminal: the C1 controls (U+0080 to
// U+009F), which JSON writes as plain UTF-8 and 8-bit terminals obey, written
// as "\u0080" to "\u009f" escapes. They can only stand inside strings, so the
// JSON value is the same for any reader. Appended to a wiping buffer: the
// JSON may carry a password.
void append_json_with_c1_escaped(SecretString& out, std::string_view json);

// Full Unicode lower-case mapping (final sigma included), through ICU.
std::string to_lower_full(std::string_view text);

// Strict unsigned decimal: optional '+', one or more ASCII digits, fits in 64 bits.
bool parse_u64(std::string_view text, unsigned long long& out) noexcept;
// Strict signed decimal: optional '+' or '-', one or more ASCII digits, fits in 64 bits.
bool parse_i64(std::string_view text, long long& out) noexcept;

} // namespace tavro
