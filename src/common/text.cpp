/*
 * Handles UTF-8 text by hand (checking, trimming, lossy repair, terminal escaping) and parses
 * strict decimals; lower-casing of non-ASCII text goes through ICU. next_cp is the one decoder
 * underneath: prev_cp, trim_ws, is_valid_utf8, lossy_utf8 and append_escaped all step through text
 * with it, so they agree on where a sequence is ill-formed and how many bytes it spans. The
 * escaping helpers are templates over any output with append(string_view), so the same code fills
 * a std::string or a SecretString. The ICU case map is opened on first use and then shared.
 */
#include "common/text.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace tavro {

namespace {

// The UTF-8 bytes of U+FFFD, written once for each ill-formed subpart.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

unsigned char byte_at(std::string_view s, std::size_t i) noexcept
{
    return static_cast<unsigned char>(s[i]);
}

// Decodes one code point at i and advances i past it. An ill-formed sequence
// gives false and is stepped over by its maximal subpart (at least one byte),
// as the Unicode standard recommends and as ICU and browsers decode: overlong
// forms, surrogates and values above U+10FFFF are ill-formed.
bool next_cp(std::string_view s, std::size_t& i, char32_t& cp) noexcept
{
    // The lead byte is always consumed, so a caller's loop advances even on failure.
    const unsigned char lead = byte_at(s, i++);
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    int trail = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are never valid leads (they could only start overlong two-byte forms), nor are F5
    // and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        // After E0 the second byte must be at least A0 to rule out overlong forms, and after ED at
        // most 9F to rule out surrogates; F0 and F4 bound the second byte the same way against
        // overlong forms and values above U+10FFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    // Keeps the lead's payload bits: the mask is 1F, 0F or 07 for one, two or three trail bytes.
    // For C3 A9 this gives 03, then (03 << 6) | 29 = E9, that is U+00E9.
    char32_t value = lead & (0x3F >> trail);
    for (int k = 0; k < trail; ++k, low = 0x80, high = 0xBF) {
        // The offending byte is not consumed, so for E2 82 41 the two bytes E2 82 count as one
        // ill-formed subpart and the 41 is read next as 'A'.
        if (i >= s.size() || byte_at(s, i) < low || byte_at(s, i) > high)
            return false;
        value = (value << 6) | (byte_at(s, i++) & 0x3F);
    }
    cp = value;
    return true;
}

// Decodes the code point that ends just before i and moves i to its start;
// false when the bytes before i do not end in a well-formed sequence.
bool prev_cp(std::string_view s, std::size_t& i, char32_t& cp) noexcept
{
    std::size_t start = i;
    // Walks back over at most four bytes, stopping at the first byte that is not a continuation
    // byte; a run of four continuation bytes leaves start on one and next_cp then refuses it.
    while (start > 0 && i - start < 4) {
        --start;
        if ((byte_at(s, start) & 0xC0) != 0x80)
            break;
    }
    std::size_t end = start;
    // Decoding forward from start must land exactly on i, so a lead followed by too few or too
    // many continuation bytes is refused.
    if (start == i || !next_cp(s, end, cp) || end != i)
        return false;
    i = start;
    return true;
}

template <class Out>
void append_hex_escape(Out& out, std::string_view prefix, unsigned value, int digits)
{
    // Room for a two-character prefix and four hex digits.
    char escape[8] = {};
    std::size_t n = 0;
    for (char c : prefix)
        escape[n++] = c;
    // Writes the digits from the highest nibble down: 9B with 4 digits gives "009b".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        escape[n++] = HEX_DIGITS[(value >> shift) & 0xF];
    out.append(std::string_view(escape, n));
}

template <class Out>
void append_escaped(Out& out, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        char32_t cp = 0;
        if (!next_cp(text, i, cp)) {
            // Each byte of the ill-formed subpart gets its own escape, so E2 82 before 'A' becomes
            // "\xe2\x82A".
            for (std::size_t k = start; k < i; ++k)
                append_hex_escape(out, "\\x", byte_at(text, k), 2);
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex_escape(out, "\\x", cp, 2);
        } else if (cp >= 0x80 && cp <= 0x9F) {
            append_hex_escape(out, "\\u", cp, 4);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
}

} // namespace

bool is_unicode_white_space(char32_t cp) noexcept
{
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // Outside the listed code points only the contiguous block U+2000 to U+200A counts.
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_ws(std::string_view text) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        char32_t cp;
        // The first ill-formed sequence stops the trim, so invalid bytes at either end stay.
        if (!next_cp(text, next, cp) || !is_unicode_white_space(cp))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t prev = end;
        char32_t cp;
        // The prev < begin test keeps end at or after begin, so end - begin cannot wrap.
        if (!prev_cp(text, prev, cp) || !is_unicode_white_space(cp) || prev < begin)
            break;
        end = prev;
    }
    return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) noexcept
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        if (!next_cp(bytes, i, cp))
            return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t start = i;
        char32_t cp;
        // One U+FFFD per ill-formed subpart: E2 82 41 becomes U+FFFD followed by "A".
        if (next_cp(bytes, i, cp))
            out.append(bytes.substr(start, i - start));
        else
            out.append(REPLACEMENT_CHARACTER);
    }
    return out;
}

namespace {

bool is_ascii(std::string_view text) noexcept
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The root locale's case mapping, opened once and shared: ICU's mapping
// functions only read it.
const UCaseMap* root_case_map()
{
    static const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        // An empty locale name opens the root locale; on failure the stored pointer is null and
        // to_lower_full returns its input unchanged.
        UCaseMap* opened = ucasemap_open("", 0, &status);
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(U_SUCCESS(status) ? opened : nullptr,
                                                              ucasemap_close);
    }();
    return map.get();
}

} // namespace

std::string to_lower_full(std::string_view text)
{
    // For ASCII the full mapping is the ASCII one, and ICU is not loaded.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    const UCaseMap* map = root_case_map();
    // Lower-casing can grow a text (U+0130 becomes two code points); retry once
    // with the size ICU asks for.
    std::string out(text.size() + 16, '\0');
    // When the map could not be opened the loop is skipped; an error other than overflow, or a
    // second overflow, also falls through to the unchanged text.
    for (int attempt = 0; map != nullptr && attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        // On overflow ICU reports the length it needs in n, and the buffer is resized to exactly
        // that for the second attempt.
        out.assign(static_cast<std::size_t>(n), '\0');
    }
    return std::string(text);
}

std::string escape_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

void append_escaped_controls(SecretString& out, std::string_view text)
{
    append_escaped(out, text);
}

void append_json_with_c1_escaped(SecretString& out, std::string_view json)
{
    constexpr unsigned char C1_LEAD = 0xC2; // U+0080 to U+00BF
    constexpr unsigned char C1_LAST = 0x9F;
    std::size_t plain = 0;
    // Stops one byte short of the end, since a C1 sequence is two bytes; a lone C2 at the end is
    // copied as it is.
    for (std::size_t i = 0; i + 1 < json.size(); ++i) {
        const unsigned char next = byte_at(json, i + 1);
        if (byte_at(json, i) != C1_LEAD || next < 0x80 || next > C1_LAST)
            continue;
        out.append(json.substr(plain, i - plain));
        append_hex_escape(out, "\\u", next, 4);
        // Steps past both bytes and starts the next unchanged run after them.
        plain = ++i + 1;
    }
    out.append(json.substr(plain));
}

bool parse_u64(std::string_view text, unsigned long long& out) noexcept
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Refuses before multiplying: for a value of 1844674407370955161 a digit of 5 still fits
        // (the maximum), a digit of 6 does not.
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool parse_i64(std::string_view text, long long& out) noexcept
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign is refused here, since parse_u64 would accept the '+' in "-+5".
    if (text.empty() || text.front() == '+')
        return false;
    unsigned long long magnitude = 0;
    if (!parse_u64(text, magnitude))
        return false;
    constexpr unsigned long long max_pos = std::numeric_limits<long long>::max();
    if (negative) {
        if (magnitude > max_pos + 1)
            return false;
        // The magnitude 9223372036854775808 cannot be negated as a long long, so it maps straight
        // to the minimum.
        out = magnitude == max_pos + 1 ? std::numeric_limits<long long>::min()
                                       : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > max_pos)
            return false;
        out = static_cast<long long>(magnitude);
    }
    return true;
}

} // namespace tavro
