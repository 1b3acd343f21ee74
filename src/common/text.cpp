#include "common/text.hpp"

#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace tavro {

namespace {

// Decodes one code point at i; returns false on an invalid sequence.
bool next_cp(std::string_view s, std::size_t& i, char32_t& cp) noexcept
{
    int32_t idx = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(idx);
    if (c < 0)
        return false;
    cp = static_cast<char32_t>(c);
    return true;
}

bool prev_cp(std::string_view s, std::size_t& i, char32_t& cp) noexcept
{
    int32_t idx = static_cast<int32_t>(i);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, idx, c);
    i = static_cast<std::size_t>(idx);
    if (c < 0)
        return false;
    cp = static_cast<char32_t>(c);
    return true;
}

} // namespace

bool is_unicode_white_space(char32_t cp) noexcept
{
    switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_ws(std::string_view text) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        char32_t cp;
        if (!next_cp(text, next, cp) || !is_unicode_white_space(cp))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t prev = end;
        char32_t cp;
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
        if (next_cp(bytes, i, cp))
            out.append(bytes.substr(start, i - start));
        else
            out.append("\xEF\xBF\xBD");
    }
    return out;
}

std::string to_lower_full(std::string_view text)
{
    if (text.empty())
        return {};
    // Lower-casing can grow a text (U+0130 becomes two code points); retry once
    // with the size ICU asks for.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = icu::CaseMap::utf8ToLower("", 0, text.data(),
                                               static_cast<int32_t>(text.size()), out.data(),
                                               static_cast<int32_t>(out.size()), nullptr, status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        out.assign(static_cast<std::size_t>(n), '\0');
    }
    return std::string(text);
}

bool starts_with(std::string_view text, std::string_view prefix) noexcept
{
    return text.substr(0, prefix.size()) == prefix;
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
    if (text.empty() || text.front() == '+')
        return false;
    unsigned long long magnitude = 0;
    if (!parse_u64(text, magnitude))
        return false;
    constexpr unsigned long long max_pos = std::numeric_limits<long long>::max();
    if (negative) {
        if (magnitude > max_pos + 1)
            return false;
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
