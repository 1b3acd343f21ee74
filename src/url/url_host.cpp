// The host parser of the URL standard: IPv6 in brackets, opaque hosts of
// non-special URLs, domains (through domain to ASCII) and IPv4 addresses.

#include "url/url_internal.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavro::url::detail {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Any IPv4 part above this value fails, so larger values need not be exact.
constexpr std::uint64_t ipv4_number_cap = 0x1'0000'0000ULL;

// Always returns at least one part: "a..b" gives a, empty and b; "a." gives a and an empty last
// part; "" gives one empty part. Callers rely on this when they call back().
std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal. Values
// above ipv4_number_cap are clamped to it.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : part) {
        unsigned digit;
        if (radix == 16 && is_ascii_hex_digit(ch))
            digit = static_cast<unsigned>(hex_value(ch));
        else if (is_ascii_digit(ch) && static_cast<unsigned>(ch - '0') < radix)
            digit = static_cast<unsigned>(ch - '0');
        else
            return std::nullopt;
        value = value * radix + digit;
        // The clamp also keeps value * 16 + 15 within 64 bits.
        if (value > ipv4_number_cap)
            value = ipv4_number_cap;
    }
    return value;
}

// The "ends in a number" checker, on an ASCII domain.
bool ends_in_a_number(std::string_view domain)
{
    // One trailing empty label is ignored, so "1.2.3.4." is judged by "4". An empty domain is not
    // a number.
    std::vector<std::string_view> parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Digits count here even when they are not valid octal, such as "09", so that host then fails
    // in parse_ipv4 instead of passing as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input)
{
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail(std::string(msg::invalid_ipv4));
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        std::optional<std::uint64_t> n = parse_ipv4_number(part);
        if (!n)
            return fail(std::string(msg::invalid_ipv4));
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return fail(std::string(msg::invalid_ipv4));
    // The last number fills the bytes the others left. It must be below 2^32 alone, 2^24 after one
    // number, 2^16 after two and 256 after three. A part clamped to 2^32 fails here or at the 255
    // check.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail(std::string(msg::invalid_ipv4));
    std::uint64_t ipv4 = numbers.back();
    // For "192.168.1", 192 << 24 plus 168 << 16 plus 1 gives 192.168.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0)
            out.push_back('.');
    }
    return out;
}

// Reads the dotted IPv4 tail of an IPv6 address into two pieces.
bool parse_ipv6_ipv4_tail(std::u32string_view input, std::size_t& pointer, Ipv6Address& address,
                          std::size_t& piece_index)
{
    if (piece_index > 6)
        return false;
    int numbers_seen = 0;
    while (pointer < input.size()) {
        if (numbers_seen > 0) {
            if (input[pointer] != '.' || numbers_seen >= 4)
                return false;
            ++pointer;
        }
        if (pointer >= input.size() || !is_ascii_digit(input[pointer]))
            return false;
        int value = -1;
        while (pointer < input.size() && is_ascii_digit(input[pointer])) {
            int digit = static_cast<int>(input[pointer] - '0');
            // value is 0 only after a leading '0', so "01" is refused while "0" stands.
            if (value == 0)
                return false; // no leading zeros
            value = value < 0 ? digit : value * 10 + digit;
            if (value > 255)
                return false;
            ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
            ++piece_index;
    }
    // Exactly four numbers are needed: a fifth number or a trailing dot is refused above, and
    // fewer are refused here.
    return numbers_seen == 4;
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input)
{
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Past the end, at returns end_of_input, so lookahead needs no bounds checks.
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : end_of_input; };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        // "::" stands for at least one zero piece, so piece_index steps past it. compress marks
        // the first piece written after it.
        compress = ++piece_index;
    }
    while (at(pointer) != end_of_input) {
        if (piece_index == 8)
            return std::nullopt;
        // A colon here is the second one of a mid-address "::", because the separating colon was
        // already consumed below.
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            pointer -= length;
            if (!parse_ipv6_ipv4_tail(input, pointer, address, piece_index))
                return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A trailing single colon, as in "1:2:", is refused; "1::" ends through the "::"
            // branch instead.
            if (at(pointer) == end_of_input)
                return std::nullopt;
        } else if (at(pointer) != end_of_input) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// The first longest run of two or more zero pieces, if any.
std::optional<std::size_t> ipv6_compressed_run(const Ipv6Address& address)
{
    std::optional<std::size_t> best;
    // Starting at 1 means a lone zero is never compressed, and the strict > keeps the first of
    // equal runs. 1:0:0:2:0:0:0:3 gives index 4.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < address.size() && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    return best;
}

std::string serialize_ipv6(const Ipv6Address& address)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::optional<std::size_t> compress = ipv6_compressed_run(address);
    std::string out;
    bool ignore0 = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Skips the rest of the compressed run; ignore0 clears at the first nonzero piece after
        // it.
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (compress == i) {
            // At index 0 both colons are written; elsewhere the previous piece already wrote one.
            // 1:0:0:2:0:0:0:3 gives "1:0:0:2::3".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned nibble = (piece >> shift) & 0xF;
            // Leading zero nibbles are dropped, but the last nibble always prints, so a zero piece
            // is written as "0".
            if (nibble != 0 || started || shift == 0) {
                out.push_back(hex[nibble]);
                started = true;
            }
        }
        if (i != 7)
            out.push_back(':');
    }
    return out;
}

// Other controls and non-ASCII become UTF-8 percent escapes while '%' stays, so "é" gives "%C3%A9"
// and invalid UTF-8 gives "%EF%BF%BD". An empty input gives an empty host.
Result<std::string> parse_opaque_host(std::string_view input)
{
    std::string out;
    for (char32_t c : utf8_to_code_points(input)) {
        if (is_forbidden_host_code_point(c))
            return fail(std::string(msg::invalid_domain_char));
        percent_encode_append(out, c, EncodeSet::c0_control);
    }
    return out;
}

} // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque)
{
    // Brackets are checked before is_opaque, so non-special URLs take IPv6 too.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return fail(std::string(msg::invalid_ipv6));
        std::optional<Ipv6Address> address =
            parse_ipv6(utf8_to_code_points(input.substr(1, input.size() - 2)));
        if (!address)
            return fail(std::string(msg::invalid_ipv6));
        // The address is stored in canonical form, so "[0:0::1]" becomes "[::1]".
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (is_opaque)
        return parse_opaque_host(input);
    // Only domains must be non-empty; an opaque host may be "".
    if (input.empty())
        return fail(std::string(msg::empty_host));

    // Percent-decoding may yield invalid UTF-8, so the round trip through code points replaces
    // each bad sequence with U+FFFD before mapping.
    std::string domain = code_points_to_utf8(utf8_to_code_points(percent_decode(input)));
    Result<std::string> ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain)
        return ascii_domain;
    // The IPv4 test runs on the mapped ASCII form, after lower-casing and IDNA mapping.
    if (ends_in_a_number(*ascii_domain)) {
        Result<std::uint32_t> ipv4 = parse_ipv4(*ascii_domain);
        // A host that ends in a number but is no valid IPv4, such as "1.2.3.4.5" or "a.1", fails
        // rather than passing as a domain.
        if (!ipv4)
            return fail(ipv4.error());
        return serialize_ipv4(*ipv4);
    }
    return ascii_domain;
}

} // namespace tavro::url::detail
