// The page's list through the dispatcher: a cache hit (the list copied under
// the lock and written as JSON, on a worker, answered back) for 1,000 and
// 10,000 entries, and the same command's body alone without the hop to a
// worker. With TAVRO_CONFIG naming a settings file of a reachable vault, also
// the miss: settings, key file, challenge and signed search.

#include "pagecommands/app_state.hpp"
#include "pagecommands/commands.hpp"
#include "pagecommands/dispatcher.hpp"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using tavro::api::EntryMeta;

namespace {

using namespace tavro;

std::vector<EntryMeta> make_entries(std::int64_t n)
{
    std::vector<EntryMeta> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (std::int64_t id = 1; id <= n; ++id)
        entries.push_back({id, "Entry " + std::to_string(id) + " Zoëtermeer", "user" + std::to_string(id),
                           "https://site" + std::to_string(id) + ".example/login", "2024-01-01T00:00:00Z"});
    return entries;
}

std::shared_ptr<pagecommands::AppState> state_with_cache(std::int64_t n)
{
    auto state = pagecommands::make_app_state();
    state->session.with([&](pagecommands::Session& session) {
        session.entries = make_entries(n);
        session.fetched_at = state->now();
    });
    return state;
}

// One call through the dispatcher, waited for as the shell's main loop would.
std::size_t call_and_wait(const std::shared_ptr<pagecommands::AppState>& state, const char* arguments)
{
    std::mutex mutex;
    std::condition_variable answered;
    std::size_t size = 0;
    bool done = false;
    pagecommands::Call call("list", {pagecommands::BodyKind::json, arguments},
                            [&](pagecommands::Reply reply) {
                                std::lock_guard lock(mutex);
                                size = reply ? reply->size() : 0;
                                done = true;
                                answered.notify_one();
                            });
    pagecommands::invoke_handler(state, {}, call);
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    return size;
}

void BM_ListCacheHit(benchmark::State& st)
{
    auto state = state_with_cache(st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(call_and_wait(state, R"({"force":false})"));
}

void BM_ListCacheHitBodyOnly(benchmark::State& st)
{
    auto state = state_with_cache(st.range(0));
    for (auto _ : st) {
        pagecommands::Call call("list", {pagecommands::BodyKind::json, R"({"force":false})"}, nullptr);
        benchmark::DoNotOptimize(pagecommands::list_command(*state, {}, call));
    }
}

void BM_ListMiss(benchmark::State& st)
{
    if (std::getenv("TAVRO_CONFIG") == nullptr) {
        st.SkipWithError("TAVRO_CONFIG names no vault (see tools/bench-pagecommands.sh)");
        return;
    }
    auto state = pagecommands::make_app_state();
    for (auto _ : st)
        if (call_and_wait(state, R"({"force":true})") < 3)
            st.SkipWithError("the fetch failed");
}

// The work is done on a worker while this thread waits, so the thread's CPU
// time says nothing: every case is timed and sized by the wall clock. A fixed
// minimum time keeps a run's length the same whatever a call costs;
// repetitions come from the command line (tools/bench-pagecommands.sh asks for them).
BENCHMARK(BM_ListCacheHit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_ListCacheHitBodyOnly)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.2);
// A few calls per run: tools/bench-pagecommands.sh runs it once per round, in turn
// with `tavro search`.
BENCHMARK(BM_ListMiss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace

BENCHMARK_MAIN();
