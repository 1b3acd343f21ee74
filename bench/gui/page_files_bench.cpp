// page_files_bench: finding a page file (one hash, one comparison) and
// decoding each stored file as a request does. Run a Release build.
#include "gui/pagefiles/page_files.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

using tavro::gui::find_page_file;
using tavro::gui::page_file_bytes;

void find(benchmark::State& state, std::string_view key)
{
    for (auto _ : state) {
        std::string_view k = key;
        benchmark::DoNotOptimize(k);
        benchmark::DoNotOptimize(find_page_file(k));
    }
}

void decode(benchmark::State& state, std::string_view key)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto served = page_file_bytes(key);
        bytes += served ? served->size() : 0;
        benchmark::DoNotOptimize(served);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(find, index_html, "/index.html");
BENCHMARK_CAPTURE(find, app_js, "/app.js");
BENCHMARK_CAPTURE(find, miss, "/index.htm");
BENCHMARK_CAPTURE(decode, index_html, "/index.html");
BENCHMARK_CAPTURE(decode, app_js, "/app.js");
BENCHMARK_CAPTURE(decode, style_css, "/style.css");
BENCHMARK_CAPTURE(decode, icon_png, "/icon.png");

} // namespace

BENCHMARK_MAIN();
