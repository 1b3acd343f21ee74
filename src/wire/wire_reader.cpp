/*
 * Reads big-endian integers and length-prefixed strings from a borrowed byte span. Each read
 * checks remaining() before it moves pos_, so a short buffer yields the WIRE_SHORT error.
 * read_string is read_u32 followed by read_raw, and every returned span is a view into data_
 * itself.
 */
#include "wire/wire_reader.hpp"

namespace tavro::wire {

Result<std::uint8_t> WireReader::read_u8()
{
    if (remaining() < 1)
        return fail(std::string(WIRE_SHORT));
    return data_[pos_++];
}

Result<std::uint32_t> WireReader::read_u32()
{
    if (remaining() < 4)
        return fail(std::string(WIRE_SHORT));
    // The most significant byte comes first, so bytes 00 00 01 02 read as 258.
    std::uint32_t v = (std::uint32_t{data_[pos_]} << 24) | (std::uint32_t{data_[pos_ + 1]} << 16) |
                      (std::uint32_t{data_[pos_ + 2]} << 8) | std::uint32_t{data_[pos_ + 3]};
    pos_ += 4;
    return v;
}

Result<std::span<const std::uint8_t>> WireReader::read_string()
{
    auto len = read_u32();
    if (!len)
        return fail(len.error());
    return read_raw(*len);
}

Result<std::span<const std::uint8_t>> WireReader::read_raw(std::size_t n)
{
    if (remaining() < n)
        return fail(std::string(WIRE_SHORT));
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
}

} // namespace tavro::wire
