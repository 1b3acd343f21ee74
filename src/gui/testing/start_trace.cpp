/*
 * Writes one timestamped line per start-up mark to stderr in automation builds when TAVRO_TRACE is
 * set; in other builds trace_mark does nothing.
 */
#include "gui/testing/start_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tavro::gui {

void trace_mark([[maybe_unused]] std::string_view mark)
{
#if defined(TAVRO_AUTOMATION)
    // Whether tracing is on is decided at the first mark and kept for the rest of the run.
    static const bool enabled = std::getenv("TAVRO_TRACE") != nullptr;
    if (!enabled)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become one microsecond count, and the part below a microsecond is
    // dropped.
    long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "tavro-trace %.*s %lld\n", int(mark.size()), mark.data(), micros);
#endif
}

} // namespace tavro::gui
