#!/usr/bin/env bash
# Listing every entry name, as a user of each program would: `tavro search`
# against the local test vault, `pass ls` on a password store and
# `keepassxc-cli ls` on a KeePassXC database (its password on standard
# input), all three holding the same 1,000 and then 100,000 entries. At
# 1,000 entries two more sides run beside them: the same exchange as tavro's
# made by a bash script of the tools a shell user has (`curl` for the
# challenge, `ssh-keygen -Y sign`, `curl` for the signed search: four
# programs started where tavro starts one), and each side's process starts
# alone (`tavro --version`; the same script shape with programs that do next
# to nothing), the last row setting them off round by round.
#
#   tools/bench-search.sh [RUNS] [BIG_RUNS]   (default 30 at 1,000 entries, after 3
#                                             dropped; 5 at 100,000, after 1 dropped)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-30}
big_runs=${2:-5}
bench_build tavro

"$BENCH_PYTHON" - "$BENCH_ROOT" "$BENCH_BUILD/src/tavro" "$runs" "$big_runs" <<'PY'
import contextlib
import os
import subprocess
import sys
import harness as h
from peers import KeePassXCDatabase, PassStore, describe, installed
from vault import BenchVault, entries

root, tavro, runs, big_runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

# The exchange as a shell user would write it.
PIPELINE = r"""set -euo pipefail
reply=$(curl -sS --fail-with-body -H 'Content-Type: application/json' \
    --data-binary "{\"fingerprint\":\"$FINGERPRINT\"}" "$URL/api/ssh/challenge")
nonce=${reply#*'"nonce":"'}
nonce=${nonce%%'"'*}
signature=$(printf '%s' "$nonce" | ssh-keygen -Y sign -n tavro -f "$KEY" 2>/dev/null)
signature=${signature//$'\n'/\\n}
curl -sS --fail-with-body -H 'Content-Type: application/json' \
    --data-binary "{\"fingerprint\":\"$FINGERPRINT\",\"nonce\":\"$nonce\",\"q\":\"\",\"signature\":\"$signature\\n\"}" \
    "$URL/api/ssh/search"
"""
# The same programs started and ended in the same shape, each doing next to
# nothing: what the pipeline's process starts cost alone. ssh-keygen reads
# the key from the pipe, as the signing one reads the nonce: one that left
# its input unread would let printf fail on the closed pipe now and then.
SKELETON = r"""set -euo pipefail
reply=$(curl --version)
nonce=${reply%% *}
signature=$(printf '%s\n' "$PUBLIC_KEY" | ssh-keygen -l -f -)
signature=${signature//$'\n'/\\n}
curl --version
"""


def names_listed(argv, env, stdin=None):
    """How many entry names a listing printed (pass ls draws a tree around them)."""
    with open(stdin or os.devnull) as given:
        out = subprocess.run(argv, env=env, stdin=given, capture_output=True, text=True, check=True).stdout
    return sum("Entry " in line for line in out.splitlines())


def peer_row(measure, ours, samples, name, program, note=""):
    if name in samples:
        h.row(measure, ours, h.Figure(samples[name]), note)
    else:
        h.row(measure, ours, f"{program} not installed", note)


def compare(count, rounds, warmup, extra):
    """One block of rows: tavro search against the peers (and the extra
    sides at 1,000 entries) over `count` entries."""
    with contextlib.ExitStack() as stack:
        v = stack.enter_context(BenchVault(root, count))
        records = entries(count)
        sides = [("search", lambda: h.time_process([tavro, "search"], env=v.env))]
        listed = {"tavro search": names_listed([tavro, "search"], v.env)}
        if installed("pass"):
            p = stack.enter_context(PassStore(records))
            sides.append(("pass", lambda: h.time_process(["pass", "ls"], env=p.env)))
            listed["pass ls"] = names_listed(["pass", "ls"], p.env)
        if installed("keepassxc-cli"):
            k = stack.enter_context(KeePassXCDatabase(records))
            kpxc = ["keepassxc-cli", "ls", "-q", k.path]
            sides.append(("keepassxc", lambda: h.time_process(kpxc, stdin_path=k.password_file)))
            listed["keepassxc-cli ls"] = names_listed(kpxc, None, k.password_file)
        if extra:
            sides += pipeline_sides(v)
        # Every side must list the whole vault before it is timed.
        for program, n in listed.items():
            if n != count:
                raise SystemExit(f"bench-search: {program} listed {n} entries, not {count}")
        s = h.interleave(sides, rounds, warmup)
        ours = h.Figure(s["search"])
        peer_row(f"list {count:,}: tavro search / pass ls", ours, s, "pass", "pass")
        kdf = f"KDF {k.kdf}" if "keepassxc" in s else ""
        peer_row(f"list {count:,}: tavro search / keepassxc-cli ls", ours, s, "keepassxc", "keepassxc-cli", kdf)
        if extra:
            h.row(f"list {count:,}: tavro search / shell script of 4", ours, h.Figure(s["pipeline"]),
                  "curl, ssh-keygen -Y sign, curl: the same exchange")
            h.row("  the process starts alone", h.Figure(s["version"]), h.Figure(s["skeleton"]),
                  "tavro --version / the same 4 programs doing nothing")
            h.row("  search less its process starts", h.Figure(h.paired_difference(s["search"], s["version"])),
                  h.Figure(h.paired_difference(s["pipeline"], s["skeleton"])), "per round")


def pipeline_sides(v):
    scripts = {}
    for name, text in (("pipeline", PIPELINE), ("skeleton", SKELETON)):
        scripts[name] = os.path.join(v.dir, name + ".sh")
        with open(scripts[name], "w") as f:
            f.write(text)
    with open(v.key_path + ".pub") as f:
        public = f.read().strip()
    env = dict(v.env, URL=v.url, FINGERPRINT=v.fingerprint, KEY=v.key_path, PUBLIC_KEY=public)
    theirs = subprocess.run(["bash", scripts["pipeline"]], env=env, capture_output=True, text=True, check=True).stdout
    if theirs.count('"id"') != v.count:
        raise SystemExit("bench-search: the shell script did not list every entry")
    return [("pipeline", lambda: h.time_process(["bash", scripts["pipeline"]], env=env)),
            ("version", lambda: h.time_process([tavro, "--version"], env=v.env)),
            ("skeleton", lambda: h.time_process(["bash", scripts["skeleton"]], env=env))]


h.say_timed("spawn to exit of `tavro search` (test vault on loopback), `pass ls` and `keepassxc-cli ls` "
            "over the same 1,000 and 100,000 entries, in turn; at 1,000 also the same exchange as a shell "
            "script and each side's process starts alone")
print(describe(), flush=True)
h.print_table([], headings=True)
compare(1000, runs, 3, extra=True)
compare(100000, big_runs, 1, extra=False)
PY
