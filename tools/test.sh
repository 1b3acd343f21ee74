#!/usr/bin/env bash
# Installs what is missing, checks the house rules (format, layers), builds
# Tavro twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer),
# builds and briefly runs the fuzz targets, and runs every test in both builds.
# Each test program starts the peers it needs (ssh-agent, Xvfb, the test vault
# server) and stops them when it ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${TAVRO_FUZZ_SECONDS:-20}"

"$root/tools/setup.sh" --test

step() { printf '\n=== %s ===\n' "$*"; }

passed=0
failed=0

# The house rules: the sources in the house style, every include going down a
# floor. Counted with the tests, so that a drift fails the run.
step "house rules"
for check in "$root/tools/check-format.sh" "$root/tools/check-layers.py"; do
  if "$check"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

step "fuzz targets (clang-16, ${fuzz_seconds} s each)"
cmake -S "$root" --preset fuzz >/dev/null
cmake --build "$root/build-fuzz"
for fuzzer in "$root"/build-fuzz/fuzz/*_fuzz; do
  [[ -x "$fuzzer" ]] || continue
  corpus="$(mktemp -d)"
  echo "running $(basename "$fuzzer")"
  "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 1
  rm -rf "$corpus"
done

# run_suite NAME PRESET DIR: DIR is where CMakePresets.json puts PRESET's build.
run_suite() {
  local name="$1" preset="$2" dir="$3"
  step "$name build"
  cmake -S "$root" --preset "$preset" >/dev/null
  cmake --build "$dir"
  step "$name tests"
  local log="$dir/ctest.log"
  if ctest --test-dir "$dir" -j "$jobs" --output-on-failure 2>&1 | tee "$log"; then :; fi
  local line
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  local total fail
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
  fail="$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")"
  if [[ -z "$line" ]]; then total=0; fail=1; fi
  passed=$((passed + total - fail))
  failed=$((failed + fail))
}

run_suite "plain" test "$root/build"
run_suite "sanitizer" asan "$root/build-asan"

echo
echo "tests: $passed passed, $failed failed"
[[ "$failed" -eq 0 ]]
