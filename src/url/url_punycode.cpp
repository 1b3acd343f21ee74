// Punycode (RFC 3492), the encoding of non-ASCII labels after "xn--".
//
// Written here because libidn2 has no public Punycode encoder (only
// idn2_to_ascii, which validates the label as well and refuses labels that
// Node accepts), and its public decoder (idn2_to_unicode_8z8z) refuses
// A-labels that hold ASCII punctuation other than "-", such as the
// "xn--+x-..." that Node makes of "\u00FC+x": reading our own output back
// must work.

#include "url/url_internal.hpp"

#include <optional>

namespace tavro::url::detail {

namespace {

// Punycode parameters (RFC 3492 section 5).
constexpr std::uint32_t puny_base = 36;
// RFC 3492 parameters. delta, i and w are held in 64 bits and compared with puny_max, so a step
// past 32 bits is caught before any narrowing.
constexpr std::uint32_t puny_tmin = 1;
constexpr std::uint32_t puny_tmax = 26;
constexpr std::uint32_t puny_skew = 38;
constexpr std::uint32_t puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72;
constexpr std::uint32_t puny_initial_n = 0x80;
constexpr std::uint64_t puny_max = 0xFFFFFFFF;

// The first delta is damped by puny_damp and later ones are halved, then scaled by the code point
// count. The loop counts the base-35 divisions needed to bring it to at most 455.
std::uint32_t puny_adapt(std::uint64_t delta, std::uint64_t num_points, bool first_time)
{
    delta = first_time ? delta / puny_damp : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
        delta /= puny_base - puny_tmin;
        k += puny_base;
    }
    return static_cast<std::uint32_t>(k + ((puny_base - puny_tmin + 1) * delta) / (delta + puny_skew));
}

// Clamps k - bias to tmin..tmax: with bias 72, k 36 and 72 give 1, k 108 gives 26.
std::uint32_t puny_threshold(std::uint32_t k, std::uint32_t bias)
{
    if (k <= bias)
        return puny_tmin;
    if (k >= bias + puny_tmax)
        return puny_tmax;
    return k - bias;
}

// Digit values 0-25 are "a"-"z" and 26-35 are "0"-"9"; the encoder emits lowercase only.
char puny_digit(std::uint32_t d)
{
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// Both cases are accepted, so decoding ignores case.
std::optional<std::uint32_t> puny_digit_value(char ch)
{
    if (ch >= 'a' && ch <= 'z')
        return static_cast<std::uint32_t>(ch - 'a');
    if (ch >= 'A' && ch <= 'Z')
        return static_cast<std::uint32_t>(ch - 'A');
    if (ch >= '0' && ch <= '9')
        return static_cast<std::uint32_t>(ch - '0' + 26);
    return std::nullopt;
}

} // namespace

// Appends to output without clearing it. First every code point below 0x80 goes in order, then "-"
// if there were any ("ab" gives "ab-"). Each other code point follows, smallest first, as a
// variable-length number holding its value and position. Returns false once delta passes puny_max.
bool punycode_encode(std::u32string_view input, std::string& output)
{
    std::uint64_t basic = 0;
    for (char32_t c : input) {
        if (c < 0x80) {
            output.push_back(static_cast<char>(c));
            ++basic;
        }
    }
    if (basic > 0)
        output.push_back('-');
    std::uint64_t n = puny_initial_n;
    std::uint64_t delta = 0;
    std::uint32_t bias = puny_initial_bias;
    std::uint64_t handled = basic;
    while (handled < input.size()) {
        std::uint64_t m = puny_max + 1;
        for (char32_t c : input)
            if (c >= n && c < m)
                m = c;
        // Moving from n to m costs (m - n) steps for each of the handled + 1 insertion positions.
        delta += (m - n) * (handled + 1);
        if (delta > puny_max)
            return false;
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta > puny_max)
                return false;
            if (c != n)
                continue;
            std::uint64_t q = delta;
            for (std::uint32_t k = puny_base;; k += puny_base) {
                std::uint32_t t = puny_threshold(k, bias);
                if (q < t)
                    break;
                output.push_back(puny_digit(static_cast<std::uint32_t>(t + (q - t) % (puny_base - t))));
                q = (q - t) / (puny_base - t);
            }
            output.push_back(puny_digit(static_cast<std::uint32_t>(q)));
            // handled == basic marks the first non-basic code point, the one that gets the damped
            // adaptation.
            bias = puny_adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return true;
}

bool punycode_decode(std::string_view input, std::u32string& output)
{
    output.clear();
    // Everything before the last "-" is basic and copied. With no "-", or one at index 0, every
    // byte is read as digits, so a leading "-" makes decoding fail.
    std::size_t delimiter = input.rfind('-');
    std::size_t in = 0;
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t j = 0; j < delimiter; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80)
                return false;
            output.push_back(static_cast<char32_t>(input[j]));
        }
        in = delimiter + 1;
    }
    std::uint64_t n = puny_initial_n;
    std::uint64_t i = 0;
    std::uint32_t bias = puny_initial_bias;
    while (in < input.size()) {
        std::uint64_t old_i = i;
        std::uint64_t w = 1;
        for (std::uint32_t k = puny_base;; k += puny_base) {
            // Input that ends in the middle of a number is refused.
            if (in >= input.size())
                return false;
            std::optional<std::uint32_t> digit = puny_digit_value(input[in++]);
            if (!digit)
                return false;
            i += *digit * w;
            if (i > puny_max)
                return false;
            std::uint32_t t = puny_threshold(k, bias);
            if (*digit < t)
                break;
            w *= puny_base - t;
            if (w > puny_max)
                return false;
        }
        // i holds both the code point and its place: length is the count after insertion, so n
        // grows by i / length and the position is i % length.
        std::uint64_t length = output.size() + 1;
        bias = puny_adapt(i - old_i, length, old_i == 0);
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return false;
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

} // namespace tavro::url::detail
