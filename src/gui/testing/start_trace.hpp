#pragma once
// Marks of the start-up, of the page's life and of the tray icon (the check
// for a tray that shows it, each click handled) for the tray benchmark
// (tools/bench-tray.sh) and for the tests that wait for them rather than for
// a guessed time, in builds configured with TAVRO_AUTOMATION only: with
// TAVRO_TRACE set, each mark is one line on the error stream,
//
//     tavro-trace <mark> <CLOCK_MONOTONIC in microseconds>
//
// so the benchmark times it against its own clock. Other builds write nothing.

#include <string_view>

namespace tavro::gui {

void trace_mark(std::string_view mark);

} // namespace tavro::gui
