#!/usr/bin/env bash
# Builds Tavro when it is missing or older than its sources, then runs it with
# the given arguments. When nothing changed, only file times are compared and
# the program starts at once; the slow path says on standard error what it does.
set -euo pipefail
# Everything on the quick path is a shell builtin: no process is started
# before the program itself.
tools="${BASH_SOURCE[0]%/*}"
[[ "$tools" == "${BASH_SOURCE[0]}" ]] && tools=.
root="$tools/.."
build="$root/build-run"
bin="$build/src/tavro"

# True when the program is missing or a source, page, build or embedding-tool
# file (or a folder, whose time changes when a file is added or removed) is
# newer.
out_of_date() {
  [[ -x "$bin" && -f "$build/build.ninja" ]] || return 0
  shopt -s globstar nullglob
  local f
  for f in "$root"/CMakeLists.txt "$root"/src "$root"/src/** "$root"/ui "$root"/ui/** "$root"/icons "$root"/icons/** \
           "$root"/tools/embed "$root"/tools/embed/**; do
    [[ "$f" -nt "$bin" ]] && return 0
  done
  return 1
}

build_tavro() {
  local log
  log="$(mktemp)"
  trap 'rm -f "$log"' RETURN
  if [[ ! -f "$build/build.ninja" ]]; then
    echo "run: first start: checking the Debian packages (installing what is missing) and configuring" >&2
    "$root/tools/setup.sh"
    if ! cmake -S "$root" --preset run >"$log" 2>&1; then
      cat "$log" >&2
      return 1
    fi
    echo "run: building tavro (the first build takes a few minutes)" >&2
  else
    echo "run: sources changed; building tavro" >&2
  fi
  if ! cmake --build "$build" --target tavro >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  # Ninja leaves the program alone when a newer file changed nothing in it.
  touch "$bin"
}

if out_of_date; then
  build_tavro
fi
exec "$bin" "$@"
