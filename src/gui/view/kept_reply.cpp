#include "gui/view/kept_reply.hpp"

#include "common/json.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace tavro::gui {

namespace {

constexpr char HELD_MARK = '#';
constexpr char KEEP_MARK = '=';

// A byte that begins a character, and how many UTF-16 code units that
// character takes: four-byte sequences lie outside the basic plane.
std::size_t utf16_units(unsigned char byte)
{
    if ((byte & 0xC0) == 0x80)
        return 0;
    return byte >= 0xF0 ? 2 : 1;
}

// The code point of the UTF-8 sequence at text[i] and its length, or a length
// of 0 when no well-formed sequence begins there.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size())
        return {0, 0};
    char32_t code = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

void append_unit(std::string& out, char32_t unit)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += HEX[(unit >> shift) & 0xF];
}

// The sizes of json sent as it is, which the engine holds as UTF-16 once a
// character lies outside ASCII, and with every such character escaped.
struct Sizes {
    std::size_t utf16 = 0;
    std::size_t escaped = 0;
    bool ascii = true;
};

Sizes measure(std::string_view json)
{
    Sizes sizes;
    for (std::size_t i = 0; i < json.size();) {
        if (static_cast<unsigned char>(json[i]) < 0x80) {
            sizes.utf16 += 2;
            sizes.escaped += 1;
            ++i;
            continue;
        }
        auto [code, length] = decode_at(json, i);
        if (length == 0)
            return Sizes{}; // not ours to mend: sent as it is
        const std::size_t units = code > 0xFFFF ? 2 : 1;
        sizes.utf16 += 2 * units;
        sizes.escaped += 6 * units;
        sizes.ascii = false;
        i += length;
    }
    return sizes;
}

// The same JSON value in ASCII alone: outside strings JSON text is ASCII
// already, and inside them a character may stand as its \u escape.
std::string escaped_to_ascii(std::string_view json, std::size_t size)
{
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < json.size();) {
        std::size_t plain = i;
        while (plain < json.size() && static_cast<unsigned char>(json[plain]) < 0x80)
            ++plain;
        out.append(json.substr(i, plain - i));
        if (plain == json.size())
            break;
        auto [code, length] = decode_at(json, plain);
        if (code > 0xFFFF) {
            append_unit(out, 0xD800 + ((code - 0x10000) >> 10));
            append_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            append_unit(out, code);
        }
        i = plain + length;
    }
    return out;
}

std::string keep_header(std::string_view digest, const std::vector<std::size_t>& ends)
{
    std::string header(1, KEEP_MARK);
    header += digest;
    for (std::size_t end : ends)
        header += ' ' + std::to_string(end);
    header += '\n';
    return header;
}

} // namespace

bool is_digest(std::string_view text)
{
    return text.size() == DIGEST_CHARS && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string reply_digest(std::string_view json)
{
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                               &g_checksum_free);
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(json.data()),
                      static_cast<gssize>(json.size()));
    return g_checksum_get_string(sum.get());
}

std::vector<std::size_t> piece_ends(std::string_view json, std::size_t piece_bytes)
{
    std::vector<std::size_t> ends;
    if (json.size() <= piece_bytes || json.front() != '[')
        return ends;
    std::size_t units = 0; // UTF-16 code units before json[i]
    std::size_t piece_start = 0;
    int depth = 0;
    JsonStringTracker strings;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (!strings.outside(c)) {
            // A string's text has no structure.
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1 && i - piece_start >= piece_bytes) {
            ends.push_back(units);
            piece_start = i;
        }
        units += utf16_units(static_cast<unsigned char>(c));
    }
    return ends;
}

std::string transport_form(std::string json)
{
    const Sizes sizes = measure(json);
    if (sizes.ascii || sizes.escaped > sizes.utf16)
        return json;
    return escaped_to_ascii(json, sizes.escaped);
}

std::string wire_text(std::string json, std::string_view held)
{
    if (json.size() < KEEP_BYTES)
        return json;
    std::string digest = reply_digest(json);
    if (!held.empty() && digest == held)
        return HELD_MARK + digest;
    json = transport_form(std::move(json));
    std::string header = keep_header(digest, piece_ends(json));
    json.insert(0, header);
    return json;
}

} // namespace tavro::gui
