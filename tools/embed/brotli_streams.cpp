#include "brotli_streams.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cstddef>

namespace tavro::embed {

namespace {

// Longest meta-block: MLEN - 1 must fit in six nibbles.
constexpr std::size_t MAX_META_BLOCK = std::size_t{1} << 24;

// Brotli packs its fields from the least significant bit of each byte up.
class BitWriter {
public:
    void put(std::uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            if (used_ == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1U) << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // The rest of the current byte stays zero, which the format requires.
    void align() { used_ = 0; }
    void append(std::span<const std::uint8_t> data)
    {
        align();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    unsigned used_ = 0;
};

// MLEN - 1 in the fewest nibbles (4 to 6): with more than 4, a zero top
// nibble makes the stream invalid.
void put_meta_block_length(BitWriter& out, std::size_t length)
{
    const auto value = static_cast<std::uint32_t>(length - 1);
    unsigned nibbles = 4;
    while (nibbles < 6 && (value >> (4 * nibbles)) != 0)
        ++nibbles;
    out.put(nibbles - 4, 2); // MNIBBLES
    out.put(value, 4 * nibbles);
}

} // namespace

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data, Content content)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t size = out.size();
    const BrotliEncoderMode mode = content == Content::text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (out.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, data.size(),
                                              data.data(), &size, out.data()))
        return fail("Brotli-compressie mislukt");
    out.resize(size);
    return out;
}

// Written by hand: the encoder decides for itself when a meta-block is stored
// uncompressed and has no setting that forces it, while a PNG is compressed
// already and gains nothing from a second pass.
std::vector<std::uint8_t> brotli_uncompressed(std::span<const std::uint8_t> data)
{
    BitWriter out;
    out.put(0, 1); // WBITS 16: nothing refers back, so the smallest window will do
    for (std::size_t at = 0; at < data.size(); at += MAX_META_BLOCK) {
        const auto block = data.subspan(at, std::min(MAX_META_BLOCK, data.size() - at));
        out.put(0, 1); // ISLAST: an uncompressed meta-block is never the last one
        put_meta_block_length(out, block.size());
        out.put(1, 1); // ISUNCOMPRESSED
        out.append(block);
    }
    out.put(1, 1); // ISLAST
    out.put(1, 1); // ISLASTEMPTY
    out.align();
    return out.take();
}

} // namespace tavro::embed
