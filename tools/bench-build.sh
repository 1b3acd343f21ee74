#!/usr/bin/env bash
# Sourced by the benchmark scripts: bench_build TARGET... configures the one
# benchmark build folder with every option it depends on set explicitly (the
# bench preset of CMakePresets.json, so no script's run can leave it in a
# state another does not expect, whatever order they run in) and builds the
# targets. The build is a release build with the benchmarks, without tests,
# and with TAVRO_AUTOMATION, which only adds the start-up marks (TAVRO_TRACE)
# and a WebDriver hook that stays off unless asked for.
#
#   BENCH_BUILD  the folder (default: build-bench in the source folder)
#   JOBS         parallel compile jobs (default 4)

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH_BUILD=${BENCH_BUILD:-$BENCH_ROOT/build-bench}
BENCH_PYTHON=/usr/bin/python3
export PYTHONPATH="$BENCH_ROOT/bench:$BENCH_ROOT/tests/support${PYTHONPATH:+:$PYTHONPATH}"

bench_build() {
    "$BENCH_ROOT/tools/setup.sh" --bench >&2
    cmake -S "$BENCH_ROOT" --preset bench -B "$BENCH_BUILD" >/dev/null
    cmake --build "$BENCH_BUILD" -j "${JOBS:-4}" --target "$@" >/dev/null
}
