#!/usr/bin/env bash
# Start-up of the command line: `tavro --version` against a trivial C++
# program that prints the same line through iostreams (so it loads the C++
# runtime as any C++ program does), each a process spawned and waited for,
# the two in turn. A start that makes no request should load no library
# beyond the C++ runtime (libcurl, libX11, libcrypto, ICU and libidn2 are
# opened on first use) and stay within 1.3 times the trivial program's time.
#
#   tools/bench-startup.sh [RUNS]      (default 300, after 30 dropped)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-300}
bench_build tavro

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/trivial.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "tavro 0.1.2\n"; return 0; }
CPP
g++ -O2 -o "$work/trivial" "$work/trivial.cpp"

libraries=$(ldd "$BENCH_BUILD/src/tavro" | wc -l)
"$BENCH_PYTHON" - "$BENCH_BUILD/src/tavro" "$work/trivial" "$runs" "$libraries" <<'PY'
import sys
import harness as h

tavro, trivial, runs, libraries = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
h.say_timed("spawn to exit of `tavro --version` and of a trivial C++ program, in turn")
s = h.interleave([("tavro", lambda: h.time_process([tavro, "--version"])),
                  ("trivial", lambda: h.time_process([trivial]))], runs, warmup=30)
h.print_table([], headings=True)
h.row("start-up: --version / trivial C++ program", h.Figure(s["tavro"]), h.Figure(s["trivial"]),
      f"{libraries} libraries; target ratio <= 1.3")
PY
