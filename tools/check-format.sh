#!/usr/bin/env bash
# Fails when a C++ source differs from the house style in .clang-format.
# The formatter's version is pinned: each version lays out a few constructs
# differently, and the check must give the same answer on every machine.
# With --fix, rewrites the sources instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
formatter=clang-format-16

mapfile -t sources < <(git -C "$root" ls-files -- '*.cpp' '*.hpp' '*.h' | sed "s|^|$root/|")
if [[ "${1:-}" == "--fix" ]]; then
  "$formatter" -i --style=file "${sources[@]}"
  exit 0
fi
if "$formatter" --dry-run --Werror --style=file "${sources[@]}" 2>"${TMPDIR:-/tmp}/tavro-format.log"; then
  echo "format: ${#sources[@]} sources in the house style"
else
  grep -E '^[^ ].*: error:' "${TMPDIR:-/tmp}/tavro-format.log" | cut -d: -f1 | sort -u | sed "s|^$root/||; s|\$|: differs from .clang-format|" >&2
  echo "format: run tools/check-format.sh --fix" >&2
  exit 1
fi
