#pragma once
// A record read from JSON member by member: the one way the program reads the
// records it is sent or keeps (the settings, the vault's entries, the page's
// new entry), whether from a parsed value or as the text streams past. The
// record names its members in field order; the object form sets a member by
// its key (other keys are passed over), the array form by its position. The
// record's own rules judge each value; the reader keeps what they said and
// gives the fault that a parsed value meets first:
// - a value that did not read: in an object the members in ascending byte
//   order of their keys (the order in which a parsed object is visited), in
//   an array the elements in order;
// - then an array's length: short of a member it requires (its position is
//   told), or longer than the record;
// - then a required member that is absent, in field order.
// Of a key given twice, the last value counts.

#include "common/json.hpp"
#include "common/result.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavro {

inline constexpr std::string_view JSON_EXPECT_TEXT = "a string";
inline constexpr std::string_view JSON_EXPECT_FEWER = "fewer elements in array";

// The text of a value that must be a JSON string; null is no text either.
inline Result<std::string_view> json_text(const JsonItem& item)
{
    if (!item.is_string())
        return fail(json_invalid_type(item, JSON_EXPECT_TEXT));
    return item.text;
}

// A record's members as JSON names them.
template <std::size_t N>
struct JsonRecordShape {
    // The keys in field order, which is also the array form's element order.
    std::array<std::string_view, N> keys;
    // The members the record cannot do without.
    std::array<bool, N> required{};
    // The array form as the text of a short array names it
    // ("struct EntryMeta with 5 elements").
    std::string_view array_description;

    // The field a key names, if any: exact bytes, case-sensitive.
    constexpr std::optional<std::size_t> field(std::string_view key) const noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            if (keys[i] == key)
                return i;
        return std::nullopt;
    }
};

// The most members a record has.
inline constexpr std::size_t MAX_JSON_RECORD_MEMBERS = 8;

// One record's reading. The record hands over what its rules said of each
// value; a reader serves one record. Not a template of the record's size:
// readers of two sizes would share their identical code, which GCC 12 then
// takes for the smaller one indexed out of its bounds.
class JsonRecordReader {
public:
    template <std::size_t N>
    explicit JsonRecordReader(const JsonRecordShape<N>& shape) noexcept
        : keys_(shape.keys), required_(shape.required), array_description_(shape.array_description)
    {
        static_assert(N <= MAX_JSON_RECORD_MEMBERS);
    }

    // The field a key names, if any.
    std::optional<std::size_t> field(std::string_view key) const noexcept;

    // What the rules said of the value of member `field`.
    void met(std::size_t field, Status outcome);

    // The array form's next element: the field it sets, or none past the
    // record's last member (the length is told at the finish).
    std::optional<std::size_t> next_element() noexcept;

    [[nodiscard]] Status finish_object();
    [[nodiscard]] Status finish_array();

    // Reads a parsed value: an object or an array, each member's value handed
    // to set(field, item), which applies the record's rules and says how they
    // went. Any other value is refused as not the record `description`.
    template <class Set>
    [[nodiscard]] Status read(const Json& value, std::string_view description, Set&& set)
    {
        if (value.is_object()) {
            for (const auto& [key, member] : value.items())
                if (auto found = field(key))
                    met(*found, set(*found, json_item(member)));
            return finish_object();
        }
        if (value.is_array()) {
            for (const Json& element : value)
                if (auto found = next_element())
                    met(*found, set(*found, json_item(element)));
            return finish_array();
        }
        return fail(json_invalid_type(value, description));
    }

private:
    struct Member {
        std::optional<std::string> fault; // of its last value, if that one did not read
        bool seen = false;
    };

    [[nodiscard]] Status required_present() const;

    std::span<const std::string_view> keys_;
    std::span<const bool> required_;
    std::string_view array_description_;
    std::array<Member, MAX_JSON_RECORD_MEMBERS> members_;
    std::size_t elements_ = 0;
};

} // namespace tavro
