#!/usr/bin/env bash
# One password to standard output, as a user of each program would ask for
# it: `tavro get NAME` against the local test vault (challenge, signature,
# signed get), `pass show NAME` (gpg decrypts the entry's file with a key
# without passphrase) and `keepassxc-cli show -s -a Password` (opens the
# database with its password on standard input), the three holding the same
# 1,000 entries; each asked for the same entry, in turn.
#
#   tools/bench-get.sh [RUNS]      (default 30, after 3 dropped)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-30}
bench_build tavro

"$BENCH_PYTHON" - "$BENCH_ROOT" "$BENCH_BUILD/src/tavro" "$runs" <<'PY'
import contextlib
import subprocess
import sys
import harness as h
from peers import KeePassXCDatabase, PassStore, describe, installed
from vault import BenchVault, entries

root, tavro, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
ENTRIES = 1000
# In the middle of the list; every entry has a password of its own.
WANTED = entries(ENTRIES)[ENTRIES // 2]


def prints_password(argv, env=None, stdin=None):
    with open(stdin or "/dev/null") as given:
        out = subprocess.run(argv, env=env, stdin=given, capture_output=True, text=True, check=True).stdout
    return out.splitlines()[:1] == [WANTED["password"]]


h.say_timed(f"spawn to exit of `tavro get NAME` (test vault on loopback), `pass show NAME` and "
            f"`keepassxc-cli show -s -a Password DB NAME`, one entry of {ENTRIES:,}, in turn")
print(describe(), flush=True)
with contextlib.ExitStack() as stack:
    v = stack.enter_context(BenchVault(root, ENTRIES))
    ours = [tavro, "get", WANTED["name"]]
    sides = {"tavro": (lambda: h.time_process(ours, env=v.env), prints_password(ours, v.env))}
    if installed("pass"):
        p = stack.enter_context(PassStore(entries(ENTRIES)))
        show = ["pass", "show", WANTED["name"]]
        sides["pass"] = (lambda: h.time_process(show, env=p.env), prints_password(show, p.env))
    if installed("keepassxc-cli"):
        k = stack.enter_context(KeePassXCDatabase(entries(ENTRIES)))
        kpxc = ["keepassxc-cli", "show", "-q", "-s", "-a", "Password", k.path, WANTED["name"]]
        sides["keepassxc"] = (lambda: h.time_process(kpxc, stdin_path=k.password_file),
                              prints_password(kpxc, None, k.password_file))
    # Each must print the entry's password before it is timed.
    for name, (_, printed) in sides.items():
        if not printed:
            raise SystemExit(f"bench-get: {name} did not print the entry's password")
    s = h.interleave([(name, take) for name, (take, _) in sides.items()], runs, warmup=3)
    h.print_table([], headings=True)
    tavro_figure = h.Figure(s["tavro"])
    for name, measure, note in (("pass", "get: tavro get / pass show", "gpg's default key, no passphrase"),
                                ("keepassxc", "get: tavro get / keepassxc-cli show",
                                 f"KDF {k.kdf}" if "keepassxc" in s else "")):
        peer = h.Figure(s[name]) if name in s else f"{name} not installed"
        h.row(measure, tavro_figure, peer, note)
PY
