#include "identity/blowfish.hpp"

#include "common/secret.hpp"

namespace tavro::identity {

namespace {

// The next big-endian word of data, wrapping around at its end (the
// schedule's "stream to word"); pos is carried from call to call.
std::uint32_t stream_word(std::span<const std::uint8_t> data, std::size_t& pos)
{
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word = (word << 8) | data[pos];
        pos = pos + 1 == data.size() ? 0 : pos + 1;
    }
    return word;
}

inline std::uint32_t feistel(const BlowfishState& st, std::uint32_t x)
{
    return ((st.s[0][x >> 24] + st.s[1][(x >> 16) & 0xff]) ^ st.s[2][(x >> 8) & 0xff]) + st.s[3][x & 0xff];
}

// Sixteen Feistel rounds, one lane after the other inside each round, so the
// lanes' independent look-up chains sit next to each other in the code.
template <std::size_t L>
[[gnu::always_inline]] inline void encipher(const std::array<BlowfishState, L>& st,
                                            std::array<std::uint32_t, L>& l, std::array<std::uint32_t, L>& r)
{
    for (std::size_t k = 0; k < L; ++k)
        l[k] ^= st[k].p[0];
#pragma GCC unroll 8
    for (std::size_t i = 1; i <= 16; i += 2) {
        for (std::size_t k = 0; k < L; ++k)
            r[k] ^= feistel(st[k], l[k]) ^ st[k].p[i];
        for (std::size_t k = 0; k < L; ++k)
            l[k] ^= feistel(st[k], r[k]) ^ st[k].p[i + 1];
    }
    for (std::size_t k = 0; k < L; ++k) {
        std::uint32_t t = l[k];
        l[k] = r[k] ^ st[k].p[17];
        r[k] = t;
    }
}

// Fills P, then the S-boxes, with the chained encryption of the running
// block; before each encryption the block is XORed with the next data words
// when a data stream is given (ExpandState), not when it is absent (Expand0State).
template <std::size_t L, bool WithData>
void rekey(std::array<BlowfishState, L>& st, const std::array<std::span<const std::uint8_t>, L>& data)
{
    std::array<std::uint32_t, L> l{}, r{};
    std::array<std::size_t, L> pos{};
    auto step = [&](auto store) {
        if constexpr (WithData) {
            for (std::size_t k = 0; k < L; ++k) {
                l[k] ^= stream_word(data[k], pos[k]);
                r[k] ^= stream_word(data[k], pos[k]);
            }
        }
        encipher(st, l, r);
        store();
    };
    for (std::size_t i = 0; i < BLOWFISH_P_WORDS; i += 2)
        step([&] {
            for (std::size_t k = 0; k < L; ++k) {
                st[k].p[i] = l[k];
                st[k].p[i + 1] = r[k];
            }
        });
    for (std::size_t b = 0; b < 4; ++b)
        for (std::size_t i = 0; i < BLOWFISH_SBOX_WORDS; i += 2)
            step([&] {
                for (std::size_t k = 0; k < L; ++k) {
                    st[k].s[b][i] = l[k];
                    st[k].s[b][i + 1] = r[k];
                }
            });
    secure_wipe(l.data(), sizeof l);
    secure_wipe(r.data(), sizeof r);
}

} // namespace

BlowfishKeyWords blowfish_key_words(std::span<const std::uint8_t> key)
{
    BlowfishKeyWords words{};
    std::size_t pos = 0;
    for (auto& w : words)
        w = stream_word(key, pos);
    return words;
}

template <std::size_t Lanes>
BlowfishLanes<Lanes>::BlowfishLanes()
{
    st_.fill(BLOWFISH_INITIAL_STATE);
}

template <std::size_t Lanes>
BlowfishLanes<Lanes>::~BlowfishLanes()
{
    secure_wipe(st_.data(), sizeof st_);
}

template <std::size_t Lanes>
void BlowfishLanes<Lanes>::expand_state(const Bytes& data, const Bytes& key)
{
    for (std::size_t k = 0; k < Lanes; ++k) {
        BlowfishKeyWords words = blowfish_key_words(key[k]);
        for (std::size_t i = 0; i < BLOWFISH_P_WORDS; ++i)
            st_[k].p[i] ^= words[i];
        secure_wipe(words.data(), sizeof words);
    }
    rekey<Lanes, true>(st_, data);
}

template <std::size_t Lanes>
void BlowfishLanes<Lanes>::expand0_state(const KeyWords& key)
{
    for (std::size_t k = 0; k < Lanes; ++k)
        for (std::size_t i = 0; i < BLOWFISH_P_WORDS; ++i)
            st_[k].p[i] ^= (*key[k])[i];
    rekey<Lanes, false>(st_, {});
}

template <std::size_t Lanes>
void BlowfishLanes<Lanes>::encrypt(Words& left, Words& right) const
{
    encipher(st_, left, right);
}

template class BlowfishLanes<1>;
template class BlowfishLanes<2>;

} // namespace tavro::identity
