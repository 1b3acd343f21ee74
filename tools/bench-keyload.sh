#!/usr/bin/env bash
# Opening a passphrase-protected Ed25519 key file: `tavro key` (settings
# naming the file; it asks for the passphrase on its terminal, opens the key
# and prints the public key and fingerprint) against `ssh-keygen -y -P`
# (opens the key and prints the public key), for keys made with 16 and with
# 64 bcrypt_pbkdf rounds. Both run on a pseudo-terminal of their own; tavro's
# prompt is answered as soon as it shows.
#
#   tools/bench-keyload.sh [RUNS]      (default 15, after 2 dropped)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-15}
bench_build tavro

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT # the keys and their passphrase go with it
for rounds in 16 64; do
    ssh-keygen -q -t ed25519 -a "$rounds" -N "bench passphrase" -C bench -f "$work/id_$rounds"
    printf '{"server_url": "http://127.0.0.1:9", "key_source": "file", "key_path": "%s",
 "agent_key": "", "clear_seconds": 30}\n' "$work/id_$rounds" >"$work/config_$rounds.json"
done

"$BENCH_PYTHON" - "$BENCH_BUILD/src/tavro" "$work" "$runs" <<'PY'
import os
import sys
import harness as h

tavro, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
passphrase = b"bench passphrase"
h.say_timed("start to exit of `tavro key` (passphrase typed at its prompt) and "
            "`ssh-keygen -y -P` on the same protected key file, in turn, each on a terminal")
h.print_table([], headings=True)
for rounds in (16, 64):
    key = os.path.join(work, f"id_{rounds}")
    env = dict(os.environ, TAVRO_CONFIG=os.path.join(work, f"config_{rounds}.json"))
    ours = lambda: h.time_on_terminal([tavro, "key"], [(b"Wachtzin voor", passphrase + b"\n")], env)
    theirs = lambda: h.time_on_terminal(["ssh-keygen", "-y", "-P", passphrase.decode(), "-f", key])
    # Both must open the key, and to the same public key.
    public = open(key + ".pub").read().split()[1].encode()
    for name, take in (("tavro", ours), ("ssh-keygen", theirs)):
        if public not in take()[1]:
            raise SystemExit(f"bench-keyload: {name} did not show the key's public half")
    s = h.interleave([("tavro", lambda: ours()[0]), ("ssh-keygen", lambda: theirs()[0])], runs, warmup=2)
    h.row(f"key file, {rounds} rounds: tavro key / ssh-keygen -y", h.Figure(s["tavro"]),
          h.Figure(s["ssh-keygen"]))
PY
