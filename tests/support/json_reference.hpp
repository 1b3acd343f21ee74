#pragma once
// What the streaming JSON reader is held to: parse_json. The value is rebuilt
// from the events read_json tells (a repeated key overwrites, so the last one
// counts) and compared with parse_json's type by type. Shared by the tests
// and the fuzzers.

#include "common/json.hpp"
#include "common/json_stream.hpp"
#include "common/result.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::test {

class ValueBuilder final : public JsonListener {
public:
    void value(const JsonItem& item) override
    {
        Json* placed = place(value_of(item));
        if (item.is_container())
            open_.push_back(placed);
    }
    void key(std::string_view key) override { key_ = key; }
    void end() override { open_.pop_back(); }

    Json take() { return std::move(root_); }

private:
    static Json value_of(const JsonItem& item)
    {
        switch (item.type) {
        case Json::value_t::boolean:
            return item.boolean;
        case Json::value_t::number_integer:
            return item.integer;
        case Json::value_t::number_unsigned:
            return item.unsigned_integer;
        case Json::value_t::number_float:
            return item.floating;
        case Json::value_t::string:
            return std::string(item.text);
        default:
            return Json(item.type);
        }
    }

    // Containers only grow at their end, and an open one's ancestors stay put.
    Json* place(Json value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& member = parent[key_];
        member = std::move(value);
        return &member;
    }

    Json root_;
    std::vector<Json*> open_;
    std::string key_;
};

// read_json's outcome in parse_json's form.
inline Result<Json> read_by_events(std::string_view text)
{
    ValueBuilder builder;
    if (auto read = read_json(text, builder); !read)
        return std::unexpected(std::move(read.error()));
    return builder.take();
}

// Equal as JSON values and of the same kinds: a signed 5, an unsigned 5 and
// 5.0 differ here (Json's == holds them equal), and so do 0.0 and -0.0.
inline bool same_value(const Json& a, const Json& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::number_float:
        return a.get<double>() == b.get<double>() &&
               std::signbit(a.get<double>()) == std::signbit(b.get<double>());
    case Json::value_t::array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i]))
                return false;
        return true;
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_value(*ia, *ib))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

// Both readers give the same value, or fail with the same text.
inline bool same_reading(const Result<Json>& a, const Result<Json>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return a ? same_value(*a, *b) : a.error() == b.error();
}

} // namespace tavro::test
