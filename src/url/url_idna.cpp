// Domain to ASCII: UTS #46 processing with libidn2's mapping, shaped to give
// what Node's URL class (the reference) gives.
//
// The standard asks for UTS #46 with CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=false, nontransitional processing and
// no DNS length check. libidn2 holds the UTS #46 mapping table, but its
// checks differ: it always applies the hyphen rules and the 63-octet label
// limit, refuses ASCII punctuation next to non-ASCII letters, and in
// nontransitional mode adds the IDNA2008 code point and context rules (which
// refuse emoji and other symbols that UTS #46 admits). So libidn2 only maps:
//  - ASCII code points are lower-cased here (that is their whole mapping);
//  - runs of other code points go to libidn2 in short chunks, in
//    transitional mode, between anchor code points that keep its hyphen and
//    leading-mark rules quiet; the four deviation characters, which
//    transitional mode would map, travel as stand-ins;
//  - the result is normalised (NFC), split into labels, and checked here for
//    a leading combining mark, and for the joiner rules (RFC 5892 appendix A)
//    and the bidirectional rule (RFC 5893) as Node applies them;
//  - A-labels must decode to a label that maps to itself.
// Labels are then written back in Punycode. Left differences from Node:
// libidn2's mapping table follows an older Unicode version than Node's, and
// a non-ASCII label of more than max_idna_label code points is refused.

#include "url/url_internal.hpp"

#include <idn2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::url::detail {

namespace {

// Longest non-ASCII label (in code points) that is converted; keeps the
// Punycode steps, which are quadratic in the label length, cheap.
constexpr std::size_t max_idna_label = 253;

// Code points handed to libidn2 in one call. Its A-label may not exceed 63
// octets; the longest mappings (U+3316 gives six katakana) take 23 with the
// anchors, so two of them fit with room to spare.
constexpr std::size_t idn2_chunk = 2;

constexpr std::u32string_view ace_prefix = U"xn--";

// Yi syllables: kept by UTS #46 as they are, never composed with a neighbour,
// and the mapping of nothing else. U+A000 is the anchor, four others stand in
// for the deviation characters.
constexpr std::u32string_view anchors_before = U"\uA000\uA000\uA000";
constexpr std::u32string_view anchors_after = U"\uA000";

struct Deviation {
    char32_t character;
    char32_t stand_in;
};
constexpr Deviation deviations[] = {{0x00DF, 0xA001}, {0x03C2, 0xA002}, {0x200C, 0xA003}, {0x200D, 0xA004}};

constexpr char32_t zero_width_non_joiner = 0x200C;
constexpr char32_t zero_width_joiner = 0x200D;
constexpr std::uint8_t virama_combining_class = 9;

bool is_ascii_label(std::u32string_view label)
{
    for (char32_t c : label)
        if (c >= 0x80)
            return false;
    return true;
}

bool starts_with_ace_prefix(std::u32string_view label)
{
    if (label.size() < ace_prefix.size())
        return false;
    for (std::size_t i = 0; i < ace_prefix.size(); ++i)
        if (ascii_lower(label[i]) != ace_prefix[i])
            return false;
    return true;
}

std::u32string lower_ascii_label(std::u32string_view label)
{
    std::u32string out(label);
    for (char32_t& c : out)
        c = ascii_lower(c);
    return out;
}

// UTS #46 maps U+3002, U+FF0E and U+FF61 to "." before it splits labels.
bool is_label_separator(char32_t c)
{
    return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

std::vector<std::u32string> split_labels(std::u32string_view domain)
{
    std::vector<std::u32string> labels(1);
    for (char32_t c : domain) {
        if (is_label_separator(c))
            labels.emplace_back();
        else
            labels.back().push_back(c);
    }
    return labels;
}

// ---- Unicode properties (ICU) -------------------------------------------

bool is_mark(char32_t c)
{
    auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

std::u16string to_utf16(std::u32string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// ICU hands back well-formed UTF-16: every high surrogate has its low one.
std::u32string to_utf32(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

std::optional<std::u32string> nfc(std::u32string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::nullopt;
    const std::u16string in = to_utf16(text);
    // Composition seldom lengthens a text; when it does, ICU says by how much.
    std::u16string out(in.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t n = unorm2_normalize(normalizer, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<std::size_t>(n));
            return to_utf32(out);
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        out.assign(static_cast<std::size_t>(n), u'\0');
    }
    return std::nullopt;
}

enum class BidiClass { l, r, al, an, en, es, cs, et, on, bn, nsm, other };

BidiClass bidi_class(char32_t c)
{
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
        return BidiClass::l;
    case U_RIGHT_TO_LEFT:
        return BidiClass::r;
    case U_RIGHT_TO_LEFT_ARABIC:
        return BidiClass::al;
    case U_ARABIC_NUMBER:
        return BidiClass::an;
    case U_EUROPEAN_NUMBER:
        return BidiClass::en;
    case U_EUROPEAN_NUMBER_SEPARATOR:
        return BidiClass::es;
    case U_COMMON_NUMBER_SEPARATOR:
        return BidiClass::cs;
    case U_EUROPEAN_NUMBER_TERMINATOR:
        return BidiClass::et;
    case U_OTHER_NEUTRAL:
        return BidiClass::on;
    case U_BOUNDARY_NEUTRAL:
        return BidiClass::bn;
    case U_DIR_NON_SPACING_MARK:
        return BidiClass::nsm;
    default:
        return BidiClass::other;
    }
}

bool is_one_of(BidiClass c, std::initializer_list<BidiClass> set)
{
    for (BidiClass s : set)
        if (c == s)
            return true;
    return false;
}

// RFC 5893 section 2, applied (as Node does) only to labels that hold a
// right-to-left character or an Arabic digit, each such label on its own.
bool passes_bidi_rule(std::u32string_view label)
{
    std::vector<BidiClass> classes;
    bool right_to_left = false;
    for (char32_t c : label) {
        classes.push_back(bidi_class(c));
        right_to_left =
            right_to_left || is_one_of(classes.back(), {BidiClass::r, BidiClass::al, BidiClass::an});
    }
    if (!right_to_left)
        return true;
    std::size_t last = classes.size();
    while (last > 0 && classes[last - 1] == BidiClass::nsm)
        --last;
    if (last == 0)
        return false;
    --last; // the last character that is not a mark
    if (classes[0] == BidiClass::l) {
        for (std::size_t i = 0; i < last; ++i)
            if (!is_one_of(classes[i], {BidiClass::l, BidiClass::en, BidiClass::es, BidiClass::cs,
                                        BidiClass::et, BidiClass::on, BidiClass::bn, BidiClass::nsm}))
                return false;
        return true;
    }
    bool has_en = false;
    bool has_an = false;
    for (std::size_t i = 0; i <= last; ++i) {
        BidiClass c = classes[i];
        has_en = has_en || c == BidiClass::en;
        has_an = has_an || c == BidiClass::an;
        if (has_en && has_an)
            return false;
        if (!is_one_of(c, {BidiClass::r, BidiClass::al, BidiClass::an, BidiClass::en, BidiClass::es,
                           BidiClass::cs, BidiClass::et, BidiClass::on, BidiClass::bn, BidiClass::nsm}))
            return false;
    }
    return is_one_of(classes[last], {BidiClass::r, BidiClass::al, BidiClass::en, BidiClass::an});
}

bool has_joining_type(char32_t c, int first, int second)
{
    int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
    return type == first || type == second;
}

enum class JoinerVerdict { no_joiner, valid, invalid };

// The ContextJ rules (RFC 5892 appendix A) as Node applies them: the first
// joiner decides. One that follows a virama makes the label valid without
// further checks; a ZERO WIDTH NON-JOINER elsewhere needs a left- or
// dual-joining character somewhere before it and a right- or dual-joining one
// somewhere after it; a ZERO WIDTH JOINER elsewhere is refused.
JoinerVerdict check_joiners(std::u32string_view label)
{
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != zero_width_joiner && label[i] != zero_width_non_joiner)
            continue;
        if (i > 0 && u_getCombiningClass(static_cast<UChar32>(label[i - 1])) == virama_combining_class)
            return JoinerVerdict::valid;
        if (label[i] == zero_width_joiner || i + 1 >= label.size())
            return JoinerVerdict::invalid;
        bool left = false;
        for (std::size_t j = 0; j < i; ++j)
            left = left || has_joining_type(label[j], U_JT_LEFT_JOINING, U_JT_DUAL_JOINING);
        bool right = false;
        for (std::size_t j = i + 1; j < label.size(); ++j)
            right = right || has_joining_type(label[j], U_JT_RIGHT_JOINING, U_JT_DUAL_JOINING);
        return left && right ? JoinerVerdict::valid : JoinerVerdict::invalid;
    }
    return JoinerVerdict::no_joiner;
}

// The validity criteria that libidn2 was not asked to check: no leading
// combining mark, the joiner rules and the bidirectional rule.
bool is_valid_label(std::u32string_view label)
{
    if (label.empty())
        return true;
    if (is_mark(label[0]))
        return false;
    switch (check_joiners(label)) {
    case JoinerVerdict::valid:
        return true;
    case JoinerVerdict::invalid:
        return false;
    case JoinerVerdict::no_joiner:
        break;
    }
    return passes_bidi_rule(label);
}

// ---- mapping --------------------------------------------------------------

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

// Maps a run of non-ASCII code points with libidn2, between anchors.
std::optional<std::u32string> idn2_map_chunk(std::u32string_view chunk)
{
    std::u32string wrapped;
    wrapped.append(anchors_before).append(chunk).append(anchors_after);
    std::string utf8 = code_points_to_utf8(wrapped);
    char* raw = nullptr;
    int rc = idn2_to_ascii_8z(utf8.c_str(), &raw, IDN2_TRANSITIONAL);
    std::unique_ptr<char, Idn2Free> ascii(raw);
    if (rc != IDN2_OK || !ascii)
        return std::nullopt;

    std::u32string mapped;
    bool first = true;
    for (const std::u32string& label : split_labels(utf8_to_code_points(ascii.get()))) {
        if (!first)
            mapped.push_back('.');
        first = false;
        if (!starts_with_ace_prefix(label)) {
            mapped += label;
            continue;
        }
        std::u32string decoded;
        if (!punycode_decode(code_points_to_utf8(label.substr(ace_prefix.size())), decoded))
            return std::nullopt;
        mapped += decoded;
    }
    if (!mapped.starts_with(anchors_before) || !mapped.ends_with(anchors_after))
        return std::nullopt;
    return mapped.substr(anchors_before.size(), mapped.size() - anchors_before.size() - anchors_after.size());
}

bool is_stand_in(char32_t c)
{
    for (const Deviation& d : deviations)
        if (c == d.stand_in)
            return true;
    return false;
}

char32_t replace_deviation(char32_t c, bool to_stand_in)
{
    for (const Deviation& d : deviations) {
        if (to_stand_in && c == d.character)
            return d.stand_in;
        if (!to_stand_in && c == d.stand_in)
            return d.character;
    }
    return c;
}

// The UTS #46 mapping and normalisation of a text (the result may hold dots).
std::optional<std::u32string> map_text(std::u32string_view text)
{
    std::u32string input(text);
    bool has_deviation = false;
    bool has_stand_in = false;
    for (char32_t& c : input) {
        has_stand_in = has_stand_in || is_stand_in(c);
        char32_t replaced = replace_deviation(c, true);
        has_deviation = has_deviation || replaced != c;
        c = replaced;
    }
    if (has_deviation && has_stand_in)
        return std::nullopt; // cannot tell them apart afterwards

    std::u32string mapped;
    std::size_t i = 0;
    while (i < input.size()) {
        if (input[i] < 0x80) {
            mapped.push_back(ascii_lower(input[i++]));
            continue;
        }
        std::size_t end = i;
        while (end < input.size() && input[end] >= 0x80 && end - i < idn2_chunk)
            ++end;
        std::optional<std::u32string> chunk = idn2_map_chunk(std::u32string_view(input).substr(i, end - i));
        if (!chunk)
            return std::nullopt;
        mapped += *chunk;
        i = end;
    }
    if (has_deviation)
        for (char32_t& c : mapped)
            c = replace_deviation(c, false);
    return nfc(mapped);
}

// Maps one label; the result may be several labels when the mapping made a dot.
std::optional<std::vector<std::u32string>> map_label(std::u32string_view label)
{
    if (is_ascii_label(label))
        return std::vector<std::u32string>{lower_ascii_label(label)};
    if (label.size() > max_idna_label)
        return std::nullopt;
    std::optional<std::u32string> mapped = map_text(label);
    if (!mapped)
        return std::nullopt;
    return split_labels(*mapped);
}

// An A-label is valid when it is ASCII and decodes to a valid label that maps
// to itself.
bool is_valid_a_label(std::u32string_view label)
{
    if (!is_ascii_label(label))
        return false;
    std::string encoded = code_points_to_utf8(lower_ascii_label(label.substr(ace_prefix.size())));
    std::u32string decoded;
    if (encoded.size() > 4 * max_idna_label || !punycode_decode(encoded, decoded) || decoded.empty())
        return false;
    std::optional<std::vector<std::u32string>> mapped = map_label(decoded);
    return mapped && mapped->size() == 1 && mapped->front() == decoded && is_valid_label(decoded);
}

// Writes one mapped label: A-labels checked and kept, ASCII as it is, the
// rest checked and encoded.
std::optional<std::string> to_ascii_label(std::u32string_view label)
{
    if (starts_with_ace_prefix(label)) {
        if (!is_valid_a_label(label))
            return std::nullopt;
        return code_points_to_utf8(label);
    }
    if (is_ascii_label(label))
        return code_points_to_utf8(label);
    if (!is_valid_label(label))
        return std::nullopt;
    std::string out(ace_prefix.begin(), ace_prefix.end());
    if (!punycode_encode(label, out))
        return std::nullopt;
    return out;
}

// The ASCII fast path of the standard: an ASCII domain without A-labels is
// only lower-cased.
bool needs_uts46(std::string_view domain)
{
    if (!is_ascii(domain))
        return true;
    for (const std::u32string& label : split_labels(utf8_to_code_points(domain)))
        if (starts_with_ace_prefix(label))
            return true;
    return false;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain)
{
    std::string out;
    bool first = true;
    for (const std::u32string& label : split_labels(utf8_to_code_points(domain))) {
        std::optional<std::vector<std::u32string>> mapped = map_label(label);
        if (!mapped)
            return std::nullopt;
        for (const std::u32string& m : *mapped) {
            std::optional<std::string> ascii = to_ascii_label(m);
            if (!ascii)
                return std::nullopt;
            if (!first)
                out.push_back('.');
            out += *ascii;
            first = false;
        }
    }
    return out;
}

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain)
{
    std::string result;
    if (!needs_uts46(domain)) {
        result = ascii_lowercase(domain);
    } else {
        std::optional<std::string> converted = uts46_to_ascii(domain);
        if (!converted)
            return fail(std::string(msg::invalid_idn));
        result = std::move(*converted);
    }
    if (result.empty())
        return fail(std::string(msg::empty_host));
    for (char ch : result)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)))
            return fail(std::string(msg::invalid_domain_char));
    return result;
}

} // namespace tavro::url::detail
