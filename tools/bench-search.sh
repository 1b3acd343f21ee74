#!/usr/bin/env bash
# `tavro search` against the local test vault holding 1,000 entries, set
# against the same exchange made by the reference tools: a bash script that
# runs `curl` (challenge), `ssh-keygen -Y sign` (the signature over the
# nonce) and `curl` again (the signed search) -- four programs started where
# tavro starts one. So that the ratio does not mostly measure process
# creation, two more sides run beside them: `tavro --version` (tavro's start
# alone) and the same shape of script whose programs do next to nothing
# (`curl --version`, `ssh-keygen -l`: the pipeline's starts alone); the
# last row sets each side's starts off round by round.
#
#   tools/bench-search.sh [RUNS]      (default 30, after 3 dropped)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-30}
bench_build tavro

"$BENCH_PYTHON" - "$BENCH_ROOT" "$BENCH_BUILD/src/tavro" "$runs" <<'PY'
import os
import subprocess
import sys
import harness as h
from vault import BenchVault

root, tavro, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
ENTRIES = 1000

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
# nothing: what the pipeline's process starts cost alone.
SKELETON = r"""set -euo pipefail
reply=$(curl --version)
nonce=${reply%% *}
signature=$(printf '%s' "$nonce" | ssh-keygen -l -f "$KEY.pub")
signature=${signature//$'\n'/\\n}
curl --version
"""

with BenchVault(root, ENTRIES) as v:
    scripts = {}
    for name, text in (("pipeline", PIPELINE), ("skeleton", SKELETON)):
        scripts[name] = os.path.join(v.dir, name + ".sh")
        with open(scripts[name], "w") as f:
            f.write(text)
    env = dict(v.env, URL=v.url, FINGERPRINT=v.fingerprint, KEY=v.key_path)

    # Both must list the whole vault before they are timed.
    ours = subprocess.run([tavro, "search"], env=v.env, capture_output=True, text=True, check=True).stdout
    theirs = subprocess.run(["bash", scripts["pipeline"]], env=env, capture_output=True, text=True, check=True).stdout
    if len(ours.splitlines()) != ENTRIES or theirs.count('"id"') != ENTRIES:
        raise SystemExit("bench-search: a side did not list every entry")

    h.say_timed(f"spawn to exit of `tavro search` and of the reference pipeline (bash: curl, "
                f"ssh-keygen -Y sign, curl), {ENTRIES} entries, beside each one's process starts alone")
    s = h.interleave([
        ("search", lambda: h.time_process([tavro, "search"], env=v.env)),
        ("pipeline", lambda: h.time_process(["bash", scripts["pipeline"]], env=env)),
        ("version", lambda: h.time_process([tavro, "--version"], env=v.env)),
        ("skeleton", lambda: h.time_process(["bash", scripts["skeleton"]], env=env)),
    ], runs, warmup=3)
    h.print_table([], headings=True)
    h.row("search: 1 process / pipeline of 4", h.Figure(s["search"]), h.Figure(s["pipeline"]))
    h.row("search: the process starts alone", h.Figure(s["version"]), h.Figure(s["skeleton"]),
          "tavro --version / the same 4 programs doing nothing")
    h.row("search less its process starts", h.Figure(h.paired_difference(s["search"], s["version"])),
          h.Figure(h.paired_difference(s["pipeline"], s["skeleton"])), "per round")
PY
