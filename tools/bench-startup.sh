#!/usr/bin/env bash
# Compares the start-up of `tavro --version` with a trivial C++ program that
# prints the same line through iostreams (so it loads the C++ runtime as any
# C++ program does), in one run, and prints the time ratio. The command-line
# path must stay light: a start that makes no request loads no library beyond
# the C++ runtime (libcurl, libX11, libcrypto, ICU and libidn2 are opened on
# first use) and should be within 1.3 times the trivial program's time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-300}"
build="$root/build-bench"

"$root/tools/setup.sh" --bench >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF >/dev/null
cmake --build "$build" --target tavro >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/trivial.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "tavro 0.1.2\n"; return 0; }
CPP
g++ -O2 -o "$work/trivial" "$work/trivial.cpp"

time_runs() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs))
}

# Warm the page cache, then interleave the two in blocks so both see the same machine.
"$build/src/tavro" --version >/dev/null
"$work/trivial" >/dev/null
tavro_ns=0
trivial_ns=0
for block in 1 2 3; do
  tavro_ns=$((tavro_ns + $(time_runs "$build/src/tavro" --version)))
  trivial_ns=$((trivial_ns + $(time_runs "$work/trivial")))
done
tavro_ns=$((tavro_ns / 3))
trivial_ns=$((trivial_ns / 3))
libs=$(ldd "$build/src/tavro" | wc -l)
printf 'tavro --version: %d us per start (%d shared libraries)\n' $((tavro_ns / 1000)) "$libs"
printf 'trivial program: %d us per start\n' $((trivial_ns / 1000))
awk -v a="$tavro_ns" -v b="$trivial_ns" 'BEGIN { printf "ratio: %.2f (target <= 1.3)\n", a / b }'
