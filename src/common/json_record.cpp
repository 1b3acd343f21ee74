/*
 * Tracks one record's reading. met stores, per field, whether it was seen and the fault of its
 * latest value, and next_element numbers array elements. The finish calls then rank those faults
 * into a single Status.
 */
#include "common/json_record.hpp"

namespace tavro {

std::optional<std::size_t> JsonRecordReader::field(std::string_view key) const noexcept
{
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key)
            return i;
    return std::nullopt;
}

void JsonRecordReader::met(std::size_t field, Status outcome)
{
    // field must come from field() or next_element(), since members_ is indexed without a check.
    Member& member = members_[field];
    member.seen = true;
    // A good later value clears an earlier fault, so the last value of a repeated key counts.
    if (outcome)
        member.fault.reset();
    else
        member.fault = std::move(outcome.error());
}

std::optional<std::size_t> JsonRecordReader::next_element() noexcept
{
    // Counts every element, even past the last field, so finish_array can report the real length.
    const std::size_t position = elements_++;
    return position < keys_.size() ? std::optional<std::size_t>(position) : std::nullopt;
}

Status JsonRecordReader::finish_object()
{
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (members_[i].fault && (!first || keys_[i] < keys_[*first]))
            first = i;
    if (first)
        return fail(std::move(*members_[*first].fault));
    return required_present();
}

Status JsonRecordReader::finish_array()
{
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (members_[i].fault)
            return fail(std::move(*members_[i].fault));
    // A missing required position is reported by index: 3 elements for 5 fields, field 3 required,
    // give invalid length 3.
    for (std::size_t i = elements_; i < keys_.size(); ++i)
        if (required_[i])
            return fail(json_invalid_length(i, array_description_));
    if (elements_ > keys_.size())
        return fail(json_invalid_length(elements_, JSON_EXPECT_FEWER));
    return required_present();
}

Status JsonRecordReader::required_present() const
{
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (required_[i] && !members_[i].seen)
            return fail(json_missing_field(keys_[i]));
    return {};
}

} // namespace tavro
