/*
 * brotli_decode decodes one whole stream in a single call into a buffer exactly decoded_size bytes
 * long. Each outcome maps to a Dutch error text: a corrupt stream, output longer or shorter than
 * stored, or no memory.
 */
#include "gui/pagefiles/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>

namespace tavro::gui {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

constexpr const char* TEXT_CORRUPT = "Paginabestand is beschadigd (Brotli)";
constexpr const char* TEXT_TOO_LONG = "Paginabestand is langer dan opgeslagen";
constexpr const char* TEXT_TOO_SHORT = "Paginabestand is onvolledig";
constexpr const char* TEXT_NO_MEMORY = "Geen geheugen voor het paginabestand";

} // namespace

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                std::size_t decoded_size)
{
    // Null allocators select the default ones; a null result means allocation failed.
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return fail(TEXT_NO_MEMORY);
    // The buffer's end is the limit the decoder cannot write past.
    std::vector<std::uint8_t> out(decoded_size);
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t available_out = out.size();
    std::uint8_t* next_out = out.data();
    // One call runs to the end of the input or of the buffer: both are whole.
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
        // A finished stream with input left over means trailing bytes.
        if (available_in != 0)
            return fail(TEXT_CORRUPT); // bytes after the stream's last meta-block
        // With decoded_size 100 and a stream yielding 90 bytes, available_out is 10 and the file
        // is incomplete.
        if (available_out != 0)
            return fail(TEXT_TOO_SHORT);
        return out;
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The buffer filled while the stream still had output.
        return fail(TEXT_TOO_LONG);
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Input ran out before the stream's end, so it was truncated.
        return fail(TEXT_TOO_SHORT);
    default:
        return fail(TEXT_CORRUPT);
    }
}

} // namespace tavro::gui
