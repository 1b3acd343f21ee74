#!/usr/bin/env bash
# The tray application's list command through its dispatcher (bench/pagecommands):
# a cache hit for 1,000 and 10,000 entries (with and without the hop to a
# worker), and a miss -- settings, key file, challenge and signed search,
# inside the process -- set against `tavro search`, a whole process doing the
# same exchange, both against the local test vault holding 1,000 entries.
# The cache hits are Google Benchmark repetitions; the miss runs in turn with
# `tavro search`, one pagecommands_bench run (4 calls, their mean) per round.
#
#   tools/bench-pagecommands.sh [RUNS]      (default 20, after 1 dropped)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-20}
bench_build tavro pagecommands_bench

"$BENCH_PYTHON" - "$BENCH_ROOT" "$BENCH_BUILD/src/tavro" "$BENCH_BUILD/bench/pagecommands/pagecommands_bench" "$runs" <<'PY'
import json
import os
import subprocess
import sys
import tempfile
import harness as h
from vault import BenchVault

root, tavro, pagecommands_bench, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ENTRIES = 1000


def benchmark_runs(filter, repetitions, env=None):
    """{name: [seconds per call, one a repetition]} from pagecommands_bench."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([pagecommands_bench, f"--benchmark_filter={filter}", f"--benchmark_repetitions={repetitions}",
                        "--benchmark_format=json", f"--benchmark_out={out.name}"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results = json.load(open(out.name))["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    found = {}
    for r in results:
        if r.get("run_type") != "iteration":
            continue
        if r.get("error_occurred"):
            raise SystemExit(f"bench-pagecommands: {r['name']}: {r.get('error_message')}")
        name = "/".join(p for p in r["run_name"].split("/") if ":" not in p and p != "real_time")
        found.setdefault(name, []).append(r["real_time"] * scale[r["time_unit"]])
    return found


h.say_timed("the list command through the dispatcher, wall clock per call (cache hits: Google Benchmark "
            "repetitions; the miss in turn with spawn to exit of `tavro search`, 1,000 entries)")
h.print_table([], headings=True)
hits = benchmark_runs("Cache", runs + 1)
for name in sorted(hits, key=lambda n: ("Body" in n, int(n.split("/")[1]))):
    kind = "body alone" if "Body" in name else "through a worker"
    h.row(f"list, cache hit, {int(name.split('/')[1]):,} entries, {kind}",
          h.Figure(hits[name][1:], "µs", 1e-6))

with BenchVault(root, ENTRIES) as v:
    listed = subprocess.run([tavro, "search"], env=v.env, capture_output=True, text=True, check=True).stdout
    if len(listed.splitlines()) != ENTRIES:
        raise SystemExit(f"bench-pagecommands: tavro search listed {len(listed.splitlines())} entries, not {ENTRIES}")
    miss = lambda: benchmark_runs("BM_ListMiss", 1, v.env)["BM_ListMiss"][0]
    s = h.interleave([("miss", miss), ("search", lambda: h.time_process([tavro, "search"], env=v.env))],
                     runs, warmup=1)
    h.row("list, miss in the process / tavro search", h.Figure(s["miss"]), h.Figure(s["search"]),
          "peer: our own command line")
PY
