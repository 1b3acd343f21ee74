#pragma once
// Internals of the URL module shared by its source files (not part of the API):
// code points and percent-encoding (url_encoding.cpp), host parsing
// (url_host.cpp), domain to ASCII (url_idna.cpp) and Punycode
// (url_punycode.cpp).

#include "common/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::url::detail {

// The percent-encode sets of the standard. Each holds the C0 control set;
// path holds query, userinfo holds path, special_query holds query.
enum class EncodeSet : std::uint8_t {
    c0_control,    // C0 controls and everything above U+007E
    fragment,      // c0_control + space " < > `
    query,         // c0_control + space " # < >
    special_query, // query + '
    path,          // query + ? ` { }
    userinfo,      // path + / : ; = @ [ \ ] ^ |
};

// The error texts of the parser: short English descriptions of the fault.
namespace msg {
inline constexpr std::string_view no_base = "relative URL without a base";
inline constexpr std::string_view opaque_base = "relative URL with a cannot-be-a-base base";
inline constexpr std::string_view empty_host = "empty host";
inline constexpr std::string_view invalid_port = "invalid port number";
inline constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";
inline constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";
inline constexpr std::string_view invalid_idn = "invalid international domain name";
inline constexpr std::string_view invalid_domain_char = "invalid domain character";
} // namespace msg

inline constexpr char32_t end_of_input = 0xFFFFFFFF; // the standard's EOF code point

constexpr bool is_ascii_alpha(char32_t c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_ascii_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex_digit(char32_t c)
{
    return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(char32_t c)
{
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char32_t ascii_lower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
}
constexpr int hex_value(char32_t c)
{
    return is_ascii_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10);
}

// Decodes UTF-8; each invalid sequence (maximal subpart) becomes U+FFFD.
std::u32string utf8_to_code_points(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
std::string code_points_to_utf8(std::u32string_view cps);
bool is_ascii(std::string_view text) noexcept;
std::string ascii_lowercase(std::string_view text);

bool in_encode_set(char32_t c, EncodeSet set) noexcept;
// UTF-8 percent-encodes c with the set and appends the result.
void percent_encode_append(std::string& out, char32_t c, EncodeSet set);
// Percent-decodes bytes: "%" and two hex digits become that byte, all else stays.
std::string percent_decode(std::string_view input);

bool is_forbidden_host_code_point(char32_t c) noexcept;
bool is_forbidden_domain_code_point(char32_t c) noexcept;

// The host parser: input is the host text as written (UTF-8); the result is
// the serialised host (a domain, dotted IPv4, "[v6]", an opaque host or "").
[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII (beStrict false). Input is UTF-8 after percent-decoding.
[[nodiscard]] Result<std::string> domain_to_ascii(std::string_view domain);

// Punycode (RFC 3492) of one label, without the "xn--" prefix.
[[nodiscard]] bool punycode_encode(std::u32string_view input, std::string& output);
[[nodiscard]] bool punycode_decode(std::string_view input, std::u32string& output);

} // namespace tavro::url::detail
