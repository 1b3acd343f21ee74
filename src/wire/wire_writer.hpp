/*
 * Appends SSH wire encodings to a buffer the writer owns. put_u32 writes four bytes, most
 * significant first; put_string writes a u32 length and then the bytes; put_raw writes the bytes
 * alone. The Buffer type must offer push_back, insert and reserve. data() reads the buffer in
 * place, and take() moves it out.
 */
#pragma once
// Builds SSH wire-encoded messages; the counterpart of WireReader.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavro::wire {

template <class Buffer = std::vector<std::uint8_t>>
class BasicWireWriter {
public:
    void put_u8(std::uint8_t v) { buf_.push_back(v); }
    void put_u32(std::uint32_t v)
    {
        buf_.push_back(static_cast<std::uint8_t>(v >> 24));
        buf_.push_back(static_cast<std::uint8_t>(v >> 16));
        buf_.push_back(static_cast<std::uint8_t>(v >> 8));
        buf_.push_back(static_cast<std::uint8_t>(v));
    }
    void put_raw(std::span<const std::uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
    void put_raw(std::string_view text)
    {
        put_raw(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void put_string(std::span<const std::uint8_t> bytes)
    {
        // The size is narrowed to 32 bits to fill the four-byte length that
        // WireReader::read_string reads back.
        put_u32(static_cast<std::uint32_t>(bytes.size()));
        put_raw(bytes);
    }
    void put_string(std::string_view text)
    {
        put_u32(static_cast<std::uint32_t>(text.size()));
        put_raw(text);
    }

    const Buffer& data() const& { return buf_; }
    Buffer take() { return std::move(buf_); }
    void reserve(std::size_t n) { buf_.reserve(n); }

private:
    Buffer buf_;
};

using WireWriter = BasicWireWriter<>;

} // namespace tavro::wire
