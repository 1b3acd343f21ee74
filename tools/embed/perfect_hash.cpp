#include "perfect_hash.hpp"

#include "gui/pagefiles/page_key_hash.hpp"

#include <vector>

namespace tavro::embed {

namespace {

// Four keys spread over four slots without a collision about once in eleven
// seeds; far more tries than that mean the keys themselves collide (a key twice).
constexpr std::uint64_t MAX_SEED_TRIES = 1'000'000;

bool all_apart(std::span<const std::string_view> keys, std::uint64_t seed)
{
    std::vector<bool> taken(keys.size(), false);
    for (const auto key : keys) {
        const std::size_t slot = gui::page_key_slot(key, seed, keys.size());
        if (taken[slot])
            return false;
        taken[slot] = true;
    }
    return true;
}

} // namespace

Result<std::uint64_t> find_perfect_seed(std::span<const std::string_view> keys)
{
    if (keys.empty())
        return fail("Geen sleutels voor de tabel");
    for (std::uint64_t seed = 0; seed < MAX_SEED_TRIES; ++seed) {
        if (all_apart(keys, seed))
            return seed;
    }
    return fail("Geen botsingsvrije hash-sleutel gevonden");
}

} // namespace tavro::embed
