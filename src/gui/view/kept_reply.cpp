#include "gui/view/kept_reply.hpp"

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
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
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

std::string wire_text(std::string json, std::string_view held)
{
    if (json.size() < KEEP_BYTES)
        return json;
    std::string digest = reply_digest(json);
    if (!held.empty() && digest == held)
        return HELD_MARK + digest;
    std::string header = keep_header(digest, piece_ends(json));
    json.insert(0, header);
    return json;
}

} // namespace tavro::gui
