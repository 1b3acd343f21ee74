#pragma once
// Blowfish with the expensive key schedule of bcrypt ("eksblowfish"), the core
// of bcrypt_pbkdf. It is written here because no packaged library exposes the
// schedule's expand steps: OpenSSL offers only Blowfish's plain key set-up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavro::identity {

inline constexpr std::size_t BLOWFISH_P_WORDS = 18;
inline constexpr std::size_t BLOWFISH_SBOX_WORDS = 256;

struct BlowfishState {
    std::array<std::uint32_t, BLOWFISH_P_WORDS> p;
    std::array<std::array<std::uint32_t, BLOWFISH_SBOX_WORDS>, 4> s;
};

// The digits of pi that every Blowfish state starts from.
extern const BlowfishState BLOWFISH_INITIAL_STATE;

// The key as the schedule XORs it into P: big-endian words taken cyclically
// from the key bytes. Computing them once saves the byte shuffling in the
// thousands of Expand0State calls that reuse the same key.
using BlowfishKeyWords = std::array<std::uint32_t, BLOWFISH_P_WORDS>;
BlowfishKeyWords blowfish_key_words(std::span<const std::uint8_t> key);

// Independent Blowfish states ("lanes") stepped in lock step. One encryption
// is a chain of dependent table look-ups that leaves most of the processor
// idle; interleaving two chains lets it overlap them, which nearly halves the
// time bcrypt_pbkdf needs for keys of two or more output blocks.
template <std::size_t Lanes>
class BlowfishLanes {
public:
    using Words = std::array<std::uint32_t, Lanes>;
    using Bytes = std::array<std::span<const std::uint8_t>, Lanes>;
    using KeyWords = std::array<const BlowfishKeyWords*, Lanes>;

    BlowfishLanes(); // every lane at the initial state
    ~BlowfishLanes();
    BlowfishLanes(const BlowfishLanes&) = delete;
    BlowfishLanes& operator=(const BlowfishLanes&) = delete;

    // ExpandState(data, key) of eksblowfish, lane i with data[i] and key[i].
    // Each data span must not be empty.
    void expand_state(const Bytes& data, const Bytes& key);
    // Expand0State(key): XOR the key into P, then re-encrypt P and the S-boxes.
    void expand0_state(const KeyWords& key);
    // Encrypts one 64-bit block (left, right halves) in every lane.
    void encrypt(Words& left, Words& right) const;

private:
    std::array<BlowfishState, Lanes> st_;
};

using Blowfish = BlowfishLanes<1>;

extern template class BlowfishLanes<1>;
extern template class BlowfishLanes<2>;

} // namespace tavro::identity
