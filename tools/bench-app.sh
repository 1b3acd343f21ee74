#!/usr/bin/env bash
# The tray application's list: a cache hit for 1,000 and 10,000 entries, and a
# miss (settings, key file, challenge and signed search, in the process) set
# against `tavro search` (a whole process doing the same exchange), both
# against the local test vault holding 1,000 entries, in one run.
#
# Usage: tools/bench-app.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a Release build made here (default: build-bench)
#   RUNS       runs of `tavro search` and repetitions of each benchmark (default 20)
#   JOBS       parallel compile jobs (default: all cores)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
RUNS=${2:-20}
ENTRIES=1000
PYTHON=/usr/bin/python3
SERVER=$ROOT/tests/vault_server/vault_server.py

"$ROOT/tools/setup.sh" --bench
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target tavro app_bench >/dev/null
TAVRO_BIN=$BUILD/src/tavro
APP_BENCH=$BUILD/bench/app/app_bench

WORK=$(mktemp -d)
vault_pid= vault_in=
cleanup() {
    set +e # $WORK holds the key: it goes whatever fails before
    if [[ -n ${vault_pid:-} ]]; then
        exec {vault_in}>&- # the server ends when its control input ends
        wait "$vault_pid" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -C bench -f "$WORK/key"
"$PYTHON" - "$WORK/key.pub" "$ENTRIES" >"$WORK/state.json" <<'PY'
import json, sys
public_key = open(sys.argv[1]).read().strip()
entries = [{"id": i, "name": "Entry %04d" % i, "username": "user%d" % i,
            "url": "https://site%d.example" % i, "password": "pw-%d" % i,
            "updated_at": "2024-01-01T00:00:00Z"} for i in range(1, int(sys.argv[2]) + 1)]
print(json.dumps({"keys": [{"public_key": public_key, "entries": entries}]}))
PY

coproc VAULT { exec "$PYTHON" "$SERVER" --state "$WORK/state.json"; }
# Bash unsets VAULT and VAULT_PID once the server ends, which may be before
# the trap runs: keep our own copies.
vault_pid=$VAULT_PID vault_in=${VAULT[1]} vault_out=${VAULT[0]}
read -r PORT <&"$vault_out"
cat >"$WORK/config.json" <<JSON
{"server_url": "http://127.0.0.1:$PORT", "key_source": "file", "key_path": "$WORK/key",
 "agent_key": "", "clear_seconds": 30}
JSON
export TAVRO_CONFIG=$WORK/config.json

count=$("$TAVRO_BIN" search | wc -l)
[[ $count == "$ENTRIES" ]] || { echo "bench-app: tavro search listed $count entries, not $ENTRIES" >&2; exit 1; }

# Medians of the in-process benchmarks (microseconds per call).
"$APP_BENCH" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$WORK/app.json" >/dev/null

# `tavro search` as a user runs it, one process per search.
cat >"$WORK/search.sh" <<SH
#!/usr/bin/env bash
exec '$TAVRO_BIN' search >/dev/null
SH
chmod +x "$WORK/search.sh"
if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$WORK/search.json" "$WORK/search.sh" >/dev/null
    SEARCH_MS=$("$PYTHON" -c 'import json, sys
print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' "$WORK/search.json")
else
    times=()
    for ((i = 0; i < RUNS; i++)); do
        start=$(date +%s%N); "$WORK/search.sh"; end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    SEARCH_MS=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END { print a[int((NR + 1) / 2)] / 1000 }')
fi

"$PYTHON" - "$WORK/app.json" "$SEARCH_MS" "$ENTRIES" "$RUNS" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"].split("/repeats:")[0]: r for r in results if r.get("aggregate_name") == "median"}
def us(name):
    r = median[name]
    return r["real_time"] * {"ns": 1e-3, "us": 1, "ms": 1e3}[r["time_unit"]]
search_ms = float(sys.argv[2])
print("medians of %s runs; the vault holds %s entries" % (sys.argv[4], sys.argv[3]))
for n in (1000, 10000):
    print("list, cache hit, %5d entries:          %10.1f us  (body alone %.1f us)"
          % (n, us("BM_ListCacheHit/%d" % n), us("BM_ListCacheHitBodyOnly/%d" % n)))
miss_ms = us("BM_ListMiss") / 1000
print("list, miss (in the process):             %10.2f ms" % miss_ms)
print("tavro search (a whole process):          %10.2f ms" % search_ms)
print("ratio miss / search:                     %10.3f" % (miss_ms / search_ms))
PY
