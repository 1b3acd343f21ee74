#!/usr/bin/env bash
# Installs what is missing, builds Tavro and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { "$root/tools/setup.sh" &&
       cmake -S "$root" -B "$root/build-run" -G Ninja -DCMAKE_BUILD_TYPE=Release \
             -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF &&
       cmake --build "$root/build-run" --target tavro; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
exec "$root/build-run/src/tavro" "$@"
