// The stored Brotli streams against libbrotli's decoder: the hand-written
// uncompressed form at the lengths where its header changes shape, and the
// bounded decoding's refusal of streams that are cut, extended or damaged.
#include "brotli_streams.hpp"
#include "gui/pagefiles/brotli_decode.hpp"
#include "gui/pagefiles/embedded.hpp"
#include "perfect_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavro::gui {
namespace {

// Deterministic test data: each byte is the top eight bits of a linear congruential state. A given
// length always yields the same bytes, and a shorter pattern is a prefix of any longer one.
std::vector<std::uint8_t> pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t state = 0x9e3779b9;
    for (auto& b : bytes) {
        state = state * 1664525 + 1013904223;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

TEST(UncompressedStream, DecodesToItsInputAtEveryHeaderSize)
{
    // 0: no data meta-block at all; 65536/65537: four nibbles to five;
    // 1 Mi + 1: six; 16 Mi + 1: a second meta-block.
    const std::size_t lengths[] = {
        0, 1, 2, 65535, 65536, 65537, 1u << 20, (1u << 20) + 1, 1u << 24, (1u << 24) + 1};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const auto data = pattern(length);
        const auto stream = embed::brotli_uncompressed(data);
        // The second argument is the exact size the stream must decode to; the bounded tests below
        // pass sizes that miss it by one and expect a refusal.
        const auto decoded = brotli_decode(stream, data.size());
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_TRUE(*decoded == data);
    }
}

TEST(CompressedStream, DecodesToItsInput)
{
    for (const std::size_t length : {0u, 1u, 1000u, 300000u}) {
        SCOPED_TRACE(length);
        const auto data = pattern(length);
        const auto stream = embed::brotli_compress(data, embed::Content::generic);
        ASSERT_TRUE(stream.has_value());
        const auto decoded = brotli_decode(*stream, data.size());
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_TRUE(*decoded == data);
    }
}

// Copies a slot's stored stream out of the embedded table, so tests can cut, extend or flip the
// copy without touching the table itself.
std::vector<std::uint8_t> stored(std::size_t slot)
{
    const auto bytes = embedded::files[slot].stored;
    return {bytes.begin(), bytes.end()};
}

TEST(BoundedDecoding, RefusesEveryCutOfEveryStoredStream)
{
    for (std::size_t slot = 0; slot < embedded::slot_count; ++slot) {
        SCOPED_TRACE(embedded::files[slot].key);
        const auto stream = stored(slot);
        // Every proper prefix must fail, from the empty span up to one byte short; the whole
        // stream is left out because cut stops below stream.size().
        for (std::size_t cut = 0; cut < stream.size(); ++cut) {
            const auto decoded = brotli_decode(std::span(stream).first(cut), embedded::served_sizes[slot]);
            ASSERT_FALSE(decoded.has_value()) << "cut at " << cut;
        }
    }
}

TEST(BoundedDecoding, RefusesAStreamOfAnotherLengthOrWithBytesAfterIt)
{
    for (std::size_t slot = 0; slot < embedded::slot_count; ++slot) {
        SCOPED_TRACE(embedded::files[slot].key);
        const auto stream = stored(slot);
        const std::size_t size = embedded::served_sizes[slot];
        // The unaltered stream must first decode at its served size, or the refusals below would
        // say nothing about the bound.
        ASSERT_TRUE(brotli_decode(stream, size).has_value());
        EXPECT_EQ(brotli_decode(stream, size + 1).error(), "Paginabestand is onvolledig");
        // Guards size - 1: on a size_t of 0 it would wrap to the largest value instead of asking
        // for one byte fewer.
        if (size > 0) {
            EXPECT_EQ(brotli_decode(stream, size - 1).error(), "Paginabestand is langer dan opgeslagen");
        }
        auto extended = stream;
        extended.push_back(0);
        // One zero byte after a complete stream must still fail, so the decoder is held to end
        // exactly where its input ends.
        EXPECT_FALSE(brotli_decode(extended, size).has_value());
    }
}

TEST(BoundedDecoding, RefusesDamagedStreams)
{
    // A 100-byte uncompressed stream is the base, and each damaged copy sets one bit that the
    // Brotli format requires to be zero; the 64 pattern bytes were never produced by an encoder.
    const auto logo = embed::brotli_uncompressed(pattern(100));
    auto bad_padding = logo;
    bad_padding[2] |= 0x80; // a padding bit after ISUNCOMPRESSED
    auto bad_end = logo;
    bad_end.back() |= 0x04; // a padding bit after the last meta-block
    const std::vector<std::uint8_t> garbage = pattern(64);
    for (const auto& stream : {bad_padding, bad_end, garbage}) {
        const auto decoded = brotli_decode(stream, 100);
        EXPECT_FALSE(decoded.has_value());
    }
}

TEST(BoundedDecoding, EveryBitFlipEndsInAnErrorOrInExactlyTheStoredSize)
{
    for (std::size_t slot = 0; slot < embedded::slot_count; ++slot) {
        SCOPED_TRACE(embedded::files[slot].key);
        const auto stream = stored(slot);
        // The byte is bit / 8 and the bit within it is bit % 8, so bit 13 flips the mask 0x20 in
        // byte 1.
        for (std::size_t bit = 0; bit < stream.size() * 8; ++bit) {
            auto flipped = stream;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
            const auto decoded = brotli_decode(flipped, embedded::served_sizes[slot]);
            // A flip can still leave a valid stream, for example inside an uncompressed block's
            // literal bytes. The only rule checked is that a success never has any size other than
            // the served one.
            if (decoded) {
                ASSERT_EQ(decoded->size(), embedded::served_sizes[slot]) << "bit " << bit;
            }
        }
    }
}

TEST(PerfectSeed, KeysThatCannotBeSeparatedAreRefused)
{
    // "/app.js" appears twice, so no seed can give both copies separate slots; four distinct keys
    // must find one.
    const std::string_view twice[] = {"/app.js", "/index.html", "/app.js"};
    EXPECT_FALSE(embed::find_perfect_seed(twice).has_value());
    const std::string_view four[] = {"/index.html", "/app.js", "/style.css", "/icon.png"};
    EXPECT_TRUE(embed::find_perfect_seed(four).has_value());
}

} // namespace
} // namespace tavro::gui
