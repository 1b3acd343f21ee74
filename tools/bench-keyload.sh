#!/usr/bin/env bash
# Times opening a passphrase-protected Ed25519 key file: Tavro's load_key_file
# (bench/keyload) against OpenSSH's "ssh-keygen -y" on the same files, for keys
# made with 16 and with 64 bcrypt_pbkdf rounds. Prints each mean and the ratio
# ours/OpenSSH (below 1.0: we are faster). Both sides start a process per load.
#
#   tools/bench-keyload.sh [BUILD_DIR]   (default: build-bench-keyload, Release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-keyload}
runs=${RUNS:-15}
pass="bench passphrase"

"$root/tools/setup.sh" --bench

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF >/dev/null
ninja -C "$build" keyload >/dev/null
keyload="$build/bench/keyload/keyload"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %14s %14s %8s\n' rounds "tavro (ms)" "ssh-keygen (ms)" ratio
for rounds in 16 64; do
    key="$work/id_$rounds"
    ssh-keygen -q -t ed25519 -a "$rounds" -N "$pass" -C bench -f "$key"
    "$keyload" "$key" "$pass" # fails loudly if the key does not open
    hyperfine -N --warmup 2 --runs "$runs" --export-csv "$work/r$rounds.csv" \
        "$keyload $key '$pass'" "ssh-keygen -y -P '$pass' -f $key" >/dev/null
    # CSV rows: command,mean,... in seconds; ours first, then OpenSSH.
    awk -F, -v r="$rounds" 'NR == 2 { ours = $2 } NR == 3 { theirs = $2 }
        END { printf "%-8s %14.1f %14.1f %8.2f\n", r, ours * 1000, theirs * 1000, ours / theirs }' \
        "$work/r$rounds.csv"
done
