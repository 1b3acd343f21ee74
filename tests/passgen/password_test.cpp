#include "passgen/password.hpp"
#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace tavro {

using passgen::MAX_PASSWORD_LENGTH;
using passgen::PASSWORD_ALPHABET;
using passgen::RANDOM_BLOCK_SIZE;
using passgen::random_password;
using passgen::RandomSource;

namespace {

struct LengthCase {
    std::size_t asked;
    std::size_t expected;
};

class PasswordLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PasswordLength, IsClampedToTheAllowedRange)
{
    auto password = random_password(GetParam().asked);
    ASSERT_TRUE(password) << password.error();
    EXPECT_EQ(password->size(), GetParam().expected);
    for (char c : password->view())
        EXPECT_NE(PASSWORD_ALPHABET.find(c), std::string_view::npos) << "unexpected character " << int(c);
}

INSTANTIATE_TEST_SUITE_P(ClampTable, PasswordLength,
                         ::testing::Values(LengthCase{0, 8}, LengthCase{7, 8}, LengthCase{8, 8},
                                           LengthCase{9, 9}, LengthCase{24, 24}, LengthCase{128, 128},
                                           LengthCase{129, 128},
                                           LengthCase{std::numeric_limits<std::size_t>::max(), 128}));

TEST(PasswordAlphabet, HoldsSixtySevenDistinctCharactersWithoutLookAlikes)
{
    EXPECT_EQ(PASSWORD_ALPHABET.size(), 67u);
    for (char c : std::string_view("lIO01"))
        EXPECT_EQ(PASSWORD_ALPHABET.find(c), std::string_view::npos) << c;
    std::array<bool, 256> seen{};
    for (char c : PASSWORD_ALPHABET) {
        EXPECT_FALSE(seen[static_cast<unsigned char>(c)]) << "twice: " << c;
        seen[static_cast<unsigned char>(c)] = true;
    }
}

// A source that hands out a fixed script of bytes, block after block.
struct ScriptedSource {
    std::vector<std::uint8_t> bytes;
    std::size_t next = 0;
    int blocks = 0;
    Status operator()(std::span<std::uint8_t> block)
    {
        ++blocks;
        for (auto& b : block)
            b = bytes.at(next++);
        return {};
    }
};

TEST(RandomPassword, MapsEveryUsableByteOntoTheAlphabetInOrder)
{
    // Bytes 0..200 cover the alphabet three times over: each block of 67 must spell it.
    ScriptedSource script;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b <= 200; ++b)
            script.bytes.push_back(static_cast<std::uint8_t>(b));
    script.bytes.resize(4 * RANDOM_BLOCK_SIZE * 4, 0);
    RandomSource source = std::ref(script);
    std::string spelled;
    while (spelled.size() < 3 * 201) {
        auto password = random_password(RANDOM_BLOCK_SIZE, source);
        ASSERT_TRUE(password);
        spelled.append(password->view());
    }
    for (std::size_t i = 0; i < 3 * 201; ++i)
        ASSERT_EQ(spelled[i], PASSWORD_ALPHABET[i % 201 % 67]) << "byte " << i % 201;
}

TEST(RandomPassword, SkipsBytesAbove200AndDrawsFreshBlocksUntilLongEnough)
{
    ScriptedSource script;
    script.bytes.assign(5 * RANDOM_BLOCK_SIZE, 255);
    for (int b = 201; b <= 255; ++b)
        script.bytes[static_cast<std::size_t>(b - 201)] = static_cast<std::uint8_t>(b);
    // The fourth block holds the only usable bytes, too many for one password.
    for (std::size_t i = 0; i < RANDOM_BLOCK_SIZE; ++i)
        script.bytes[3 * RANDOM_BLOCK_SIZE + i] = static_cast<std::uint8_t>(i % 2 == 0 ? 66 : 201);
    RandomSource source = std::ref(script);
    auto password = random_password(9, source);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->view(), "?????????");
    EXPECT_EQ(script.blocks, 4);
}

TEST(RandomPassword, FailingSourceGivesTheMessageAndNoPassword)
{
    int calls = 0;
    RandomSource source = [&](std::span<std::uint8_t> block) -> Status {
        if (calls++ == 0) {
            std::fill(block.begin(), block.end(), std::uint8_t{1}); // usable, but not enough
            return {};
        }
        return fail("OS Error: 5");
    };
    auto password = random_password(128, source);
    ASSERT_FALSE(password);
    EXPECT_EQ(password.error(), "Geen willekeur beschikbaar: OS Error: 5");
}

TEST(FillRandom, ReportsTheKernelsErrorNumber)
{
    // An address the kernel cannot write to: getrandom fails with EFAULT (14).
    std::span<std::uint8_t> unwritable(reinterpret_cast<std::uint8_t*>(alignof(std::max_align_t)), 16);
    auto filled = platform::fill_random(unwritable);
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error(), "OS Error: 14");
}

// Pearson's statistic of the counts against a uniform spread over the alphabet.
double chi_square(const std::array<std::size_t, 67>& counts, std::size_t total)
{
    const double expected = static_cast<double>(total) / 67.0;
    double sum = 0;
    for (std::size_t count : counts) {
        const double d = static_cast<double>(count) - expected;
        sum += d * d / expected;
    }
    return sum;
}

TEST(RandomPassword, EveryCharacterIsEquallyLikely)
{
    // 66 degrees of freedom: mean 66, standard deviation about 11.5. The bound
    // leaves a false alarm at odds far below one in a million; a modulo bias
    // over all 256 byte values scores in the thousands at this sample size.
    constexpr double BOUND = 150.0;
    constexpr std::size_t SAMPLE = 1'000'000;

    std::array<std::size_t, 67> fair{};
    std::size_t drawn = 0;
    while (drawn < SAMPLE) {
        auto password = random_password(MAX_PASSWORD_LENGTH);
        ASSERT_TRUE(password);
        for (char c : password->view())
            ++fair[PASSWORD_ALPHABET.find(c)];
        drawn += password->size();
    }
    for (std::size_t i = 0; i < fair.size(); ++i)
        EXPECT_GT(fair[i], 0u) << PASSWORD_ALPHABET[i];
    EXPECT_LT(chi_square(fair, drawn), BOUND);

    // The same measure on a mapping that folds every byte (no skipping) must fail.
    std::array<std::size_t, 67> folded{};
    std::vector<std::uint8_t> bytes(SAMPLE);
    ASSERT_TRUE(platform::fill_random(bytes));
    for (std::uint8_t b : bytes)
        ++folded[b % 67];
    EXPECT_GT(chi_square(folded, SAMPLE), BOUND);
}

} // namespace
} // namespace tavro
