#!/usr/bin/env bash
# Runs every benchmark and prints one table: measure, Tavro, peer (what a
# user would pick instead where one is installed: pass, KeePassXC), ratio of
# the medians, and the number of samples. Each
# benchmark prints its own output (with the line saying what it times) as it
# runs; a benchmark that fails gets a line in the table saying so, and the
# rest still run. These are benchmarks, not tests: nothing here asserts a
# time, and CI does not run them.
#
#   tools/bench.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

export BENCH_ROWS
BENCH_ROWS=$(mktemp)
page_out=$(mktemp)
trap 'rm -f "$BENCH_ROWS" "$page_out"' EXIT

failed() { # a row for a benchmark that did not finish
    printf '%s\tfailed (exit %s)\t–\t–\t\t%s\n' "$1" "$2" "${3:-see its output above}" >>"$BENCH_ROWS"
}

bench_build tavro pagecommands_bench || { echo "bench: the build failed" >&2; exit 1; }
# Other work on the machine moves every figure: say how busy it was.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for name in startup keyload get search pagecommands tray; do
    echo "== tools/bench-$name.sh"
    "$BENCH_ROOT/tools/bench-$name.sh"
    status=$?
    ((status == 0)) || failed "bench-$name.sh" "$status"
done

echo "== tools/bench-page.py"
"$BENCH_PYTHON" "$BENCH_ROOT/tools/bench-page.py" --build "$BENCH_BUILD" 2>&1 | tee "$page_out"
status=${PIPESTATUS[0]}
if ((status == 0)); then
    printf '%s\t%s\t–\t–\t\t%s\n' "page: ↻ to painted at 1k/10k/100k" "its table below" "tools/bench-page.py" >>"$BENCH_ROWS"
else
    failed "page: painting (bench-page.py)" "$status" "its output below"
fi

echo
echo "== all benchmarks"
"$BENCH_PYTHON" "$BENCH_ROOT/bench/harness.py" table "$BENCH_ROWS"
echo
echo "== tools/bench-page.py"
cat "$page_out"
echo
echo "bench: $((SECONDS / 60)) min $((SECONDS % 60)) s on $(nproc) cores; load average $load_before at the start," \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end"
