// filter_entries over vaults of realistic entries: site names (some with
// non-ASCII letters, Greek and Cyrillic among them), user names and URLs,
// generated the same way on every run. Two queries: the empty one (the list
// the tray shows first; everything is kept and sorted) and a typical one.

#include "cli/entry_filter.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tavro::api::EntryMeta;

// Site names include multi-byte UTF-8 letters, and url_for keeps only ASCII letters. So "Café Één"
// gives the slug "cafn", and the all-Greek and all-Cyrillic names give none.
constexpr std::array<std::string_view, 24> SITES = {"Gmail",
                                                    "Webmail",
                                                    "Bank",
                                                    "Belastingdienst",
                                                    "DigiD",
                                                    "Ziggo",
                                                    "KPN",
                                                    "Bol.com",
                                                    "Marktplaats",
                                                    "GitHub",
                                                    "GitLab",
                                                    "Mailchimp",
                                                    "Zoëtermeer Sportclub",
                                                    "Café Één",
                                                    "Ελληνικά Ταχυδρομεία",
                                                    "Почта России",
                                                    "İstanbul Kart",
                                                    "Straße Verein",
                                                    "NS Reizen",
                                                    "Albert Heijn",
                                                    "Thuisbezorgd",
                                                    "Proton Mail",
                                                    "Spotify",
                                                    "ΟΔΟΣ Parkeren"};
// The empty first qualifier leaves some names bare, and " ZAKELIJK" puts an upper-case word among
// lower-case ones.
constexpr std::array<std::string_view, 8> QUALIFIERS = {"",      " werk",  " privé", " oud",
                                                        " test", " admin", " gezin", " ZAKELIJK"};
constexpr std::array<std::string_view, 10> PEOPLE = {"jan", "anna", "pieter", "sanne", "mohammed",
                                                     "eva", "daan", "lotte",  "sem",   "zoë"};
constexpr std::array<std::string_view, 5> DOMAINS = {"example.nl", "mail.example.com", "werk.nl", "ziggo.nl",
                                                     "proton.me"};
// A fixed seed makes each vault size the same on every run. Entries are drawn one after another
// from one generator, so the 10,000 vault begins with the 1,000 one.
constexpr std::uint64_t SEED = 20240501;

template <class Array>
std::string_view pick(const Array& items, std::mt19937_64& rng)
{
    // Taking the 64-bit draw modulo the size gives an index in range for any non-empty array.
    return items[rng() % items.size()];
}

// Lower-cases ASCII letters by setting bit 0x20 and drops everything else, including spaces,
// digits, dots and non-ASCII bytes: "Bol.com" becomes "bolcom" and "İstanbul Kart" becomes
// "stanbulkart".
std::string url_for(std::string_view site, std::mt19937_64& rng)
{
    std::string slug;
    for (char c : site)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            slug.push_back(static_cast<char>(c | 0x20));
    if (slug.empty())
        slug = "site";
    return "https://" + (rng() % 3 == 0 ? std::string("login.") : std::string()) + slug + ".nl/" +
           std::to_string(rng() % 1000);
}

std::vector<EntryMeta> make_vault(std::int64_t n)
{
    std::mt19937_64 rng(SEED);
    std::vector<EntryMeta> vault;
    vault.reserve(static_cast<std::size_t>(n));
    for (std::int64_t id = 1; id <= n; ++id) {
        const std::string_view site = pick(SITES, rng);
        // A name such as "GitHub werk 42" is built from a site, a qualifier, a space and a number
        // below 100, so each site recurs with many suffixes.
        std::string name =
            std::string(site) + std::string(pick(QUALIFIERS, rng)) + " " + std::to_string(rng() % 100);
        // About one entry in four gets an empty user name.
        std::string user = rng() % 4 == 0
                               ? std::string()
                               : std::string(pick(PEOPLE, rng)) + "@" + std::string(pick(DOMAINS, rng));
        vault.push_back({id, std::move(name), std::move(user), url_for(site, rng), "2024-05-01T10:00:00Z"});
    }
    return vault;
}

void run_filter(benchmark::State& state, std::string_view query)
{
    // The vault is built once per size, outside the timed loop, so only filter_entries is
    // measured.
    const std::vector<EntryMeta> vault = make_vault(state.range(0));
    // Holds the size of the last iteration's result, reported as the "kept" counter.
    std::size_t kept = 0;
    for (auto _ : state) {
        auto result = tavro::cli::filter_entries(vault, query);
        kept = result.size();
        // Handing the result's data to DoNotOptimize keeps the compiler from discarding the
        // filtering work.
        benchmark::DoNotOptimize(result.data());
    }
    // Items count entries scanned, not entries kept, so the rate compares directly between the two
    // queries.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_FilterEmptyQuery(benchmark::State& state)
{
    run_filter(state, "");
}
void BM_FilterTypicalQuery(benchmark::State& state)
{
    run_filter(state, " mail");
}

// Multiplier 10 over 1,000 to 100,000 gives three sizes, and the library fits the times to N log N
// across them.
BENCHMARK(BM_FilterEmptyQuery)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_FilterTypicalQuery)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

BENCHMARK_MAIN();
