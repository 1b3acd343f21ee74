#pragma once
// Reading JSON text straight into records, without a parsed value in between:
// the reader tells each value to a listener as it passes. A list of 100,000
// entries read this way costs its records and nothing more, where a parsed
// value first builds an ordered map for every object.
//
// The text is read by parse_json's rules with the same lexer, so the same
// texts are readable and an unreadable one is described with the same words.
// What parse_json settles in its value is the listener's to settle: a key
// repeated in an object arrives each time, and the last one is to count;
// members arrive in the text's order, not sorted.

#include "common/json.hpp"
#include "common/result.hpp"

#include <string_view>

namespace tavro {

// What the reader tells, in the text's order: each value (a scalar in full, or
// the start of an array or an object), the key before each member's value, and
// the end of each array and object. Texts are borrowed for the call alone.
class JsonListener {
public:
    virtual void value(const JsonItem& item) = 0;
    virtual void key(std::string_view key) = 0;
    virtual void end() = 0;

protected:
    ~JsonListener() = default;
};

// Reads one JSON value from text by parse_json's rules, telling the listener as
// it goes. When the text is unreadable, the error is parse_json's description
// of it, and what the listener was told is to be dropped.
[[nodiscard]] Status read_json(std::string_view text, JsonListener& listener);

} // namespace tavro
