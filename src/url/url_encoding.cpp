// Code points and percent-encoding for the URL parser.

#include "url/url_internal.hpp"

namespace tavro::url::detail {

namespace {

// Stands for each byte that cannot start a sequence and for each sequence that ends early.
constexpr char32_t replacement_character = 0xFFFD;

// The number of continuation bytes a lead byte announces and the smallest
// and largest second byte it allows (WHATWG "UTF-8 decode" bounds), or 0.
struct LeadInfo {
    // Continuation bytes that follow the lead, 1 to 3, or 0 when the byte cannot lead a sequence,
    // as with 0x80 to 0xC1 and 0xF5 to 0xFF.
    int need;
    // These bounds apply only to the first continuation byte; later ones take 0x80 to 0xBF. E0 and
    // F0 raise the floor to refuse overlong forms, ED lowers the ceiling to refuse surrogates, and
    // F4 lowers it to stay within U+10FFFF.
    unsigned char lower;
    unsigned char upper;
};

LeadInfo lead_info(unsigned char b) noexcept
{
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    return {0, 0, 0};
}

constexpr bool is_c0_control(char32_t c)
{
    return c <= 0x1F;
}

} // namespace

// Emits one U+FFFD for each bad or short sequence. For example, E2 41 gives U+FFFD then 'A': the
// 41 fails the range check, is not consumed, and is read again as its own sequence.
std::u32string utf8_to_code_points(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        LeadInfo info = lead_info(b);
        if (info.need == 0) {
            out.push_back(replacement_character);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for need 1, 2 or 3. C3 A9 gives
        // 0x03 here, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = b & (0x3F >> info.need);
        std::size_t j = i + 1;
        unsigned char lower = info.lower;
        unsigned char upper = info.upper;
        int seen = 0;
        while (seen < info.need && j < bytes.size()) {
            auto cb = static_cast<unsigned char>(bytes[j]);
            if (cb < lower || cb > upper)
                break;
            cp = (cp << 6) | (cb & 0x3F);
            lower = 0x80;
            upper = 0xBF;
            ++seen;
            ++j;
        }
        // An incomplete sequence is replaced as a whole; the byte that broke it
        // starts the next sequence.
        out.push_back(seen == info.need ? cp : replacement_character);
        i = j;
    }
    return out;
}

// Picks 1 to 4 bytes by the value. U+00E9 is below 0x800, so it becomes 0xC0|3 = C3 and 0x80|0x29
// = A9.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string code_points_to_utf8(std::u32string_view cps)
{
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps)
        append_utf8(out, c);
    return out;
}

bool is_ascii(std::string_view text) noexcept
{
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    return true;
}

// Only A to Z change, so UTF-8 bytes above 0x7F pass through intact.
std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + 0x20);
    return out;
}

// C0 controls, DEL and every non-ASCII code point belong to every set. The sets nest: query lies
// within special_query and path, and path lies within userinfo; fragment stands apart.
bool in_encode_set(char32_t c, EncodeSet set) noexcept
{
    if (is_c0_control(c) || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
        return in_encode_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
        return in_encode_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
        // The range from '[' to '^' covers '[', backslash, ']' and '^'.
        return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void percent_encode_append(std::string& out, char32_t c, EncodeSet set)
{
    // A code point left unencoded is ASCII 0x20 to 0x7E, so the cast to char keeps it.
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    // Encodes each UTF-8 byte in upper-case hex, so U+00E9 gives %C3%A9.
    std::string bytes;
    append_utf8(bytes, c);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0F]);
    }
}

// Works on bytes: a '%' without two hex digits after it stays literal, so "%41%4" gives "A%4". The
// result may hold any bytes, including invalid UTF-8.
std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

// '%' is not in this list, so opaque hosts keep their percent escapes.
bool is_forbidden_host_code_point(char32_t c) noexcept
{
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) noexcept
{
    // Used on the result of domain to ASCII, so controls, '%' and DEL that percent-decoding or
    // mapping produced are refused there.
    return is_forbidden_host_code_point(c) || is_c0_control(c) || c == '%' || c == 0x7F;
}

} // namespace tavro::url::detail
