#!/usr/bin/env bash
# Times `tavro search` against the local test vault holding 1,000 entries, and
# the same two requests made with the reference tools: `ssh-keygen -Y sign` for
# the signature over the nonce and two `curl` POSTs (challenge, search).
# Prints the mean time of each and the ratio tavro / reference.
#
# Usage: tools/bench-search.sh [TAVRO_BINARY] [RUNS]
#   TAVRO_BINARY  default: $TAVRO, else a Release build made in build-bench
#   RUNS          runs of each command (default 30); hyperfine is used when installed
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$ROOT/tools/setup.sh" --bench
TAVRO_BIN=${1:-${TAVRO:-}}
if [[ -z $TAVRO_BIN ]]; then
    cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF >/dev/null
    cmake --build "$ROOT/build-bench" --target tavro >/dev/null
    TAVRO_BIN=$ROOT/build-bench/src/tavro
fi
RUNS=${2:-30}
ENTRIES=1000
PYTHON=/usr/bin/python3
SERVER=$ROOT/tests/vault_server/vault_server.py

[[ -x $TAVRO_BIN ]] || { echo "bench-search: no tavro executable at $TAVRO_BIN" >&2; exit 1; }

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
FINGERPRINT=$(ssh-keygen -l -E sha256 -f "$WORK/key.pub" | awk '{print $2}')

"$PYTHON" - "$WORK/key.pub" "$ENTRIES" >"$WORK/state.json" <<'EOF'
import json, sys
public_key = open(sys.argv[1]).read().strip()
entries = [{"id": i, "name": "Entry %04d" % i, "username": "user%d" % i,
            "url": "https://site%d.example" % i, "password": "pw-%d" % i,
            "updated_at": "2024-01-01T00:00:00Z"} for i in range(1, int(sys.argv[2]) + 1)]
print(json.dumps({"keys": [{"public_key": public_key, "entries": entries}]}))
EOF

coproc VAULT { exec "$PYTHON" "$SERVER" --state "$WORK/state.json"; }
# Bash unsets VAULT and VAULT_PID once the server ends, which may be before
# the trap runs: keep our own copies.
vault_pid=$VAULT_PID vault_in=${VAULT[1]} vault_out=${VAULT[0]}
read -r PORT <&"$vault_out"
URL=http://127.0.0.1:$PORT

cat >"$WORK/config.json" <<EOF
{
  "server_url": "$URL",
  "key_source": "file",
  "key_path": "$WORK/key",
  "agent_key": "",
  "clear_seconds": 30
}
EOF

# (a) as a user would run it
cat >"$WORK/tavro.sh" <<EOF
#!/usr/bin/env bash
TAVRO_CONFIG='$WORK/config.json' exec '$TAVRO_BIN' search >/dev/null
EOF

# (b) the same exchange with the reference tools
cat >"$WORK/reference.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
reply=\$(curl -sS --fail-with-body -H 'Content-Type: application/json' \\
    --data-binary '{"fingerprint":"$FINGERPRINT"}' '$URL/api/ssh/challenge')
nonce=\${reply#*'"nonce":"'}
nonce=\${nonce%%'"'*}
signature=\$(printf '%s' "\$nonce" | ssh-keygen -Y sign -n tavro -f '$WORK/key' 2>/dev/null |
    awk '{printf "%s\\\\n", \$0}')
curl -sS --fail-with-body -H 'Content-Type: application/json' \\
    --data-binary "{\"fingerprint\":\"$FINGERPRINT\",\"nonce\":\"\$nonce\",\"q\":\"\",\"signature\":\"\$signature\"}" \\
    '$URL/api/ssh/search' >/dev/null
EOF
chmod +x "$WORK/tavro.sh" "$WORK/reference.sh"

# Both must work before they are timed.
count=$(TAVRO_CONFIG="$WORK/config.json" "$TAVRO_BIN" search | wc -l)
[[ $count == "$ENTRIES" ]] || { echo "bench-search: tavro search listed $count entries, not $ENTRIES" >&2; exit 1; }
"$WORK/reference.sh" || { echo "bench-search: the reference requests failed" >&2; exit 1; }

report() { # mean seconds of a and b
    awk -v a="$1" -v b="$2" 'BEGIN {
        printf "tavro search:        %8.2f ms\n", a * 1000
        printf "ssh-keygen + 2 curl: %8.2f ms\n", b * 1000
        printf "ratio a/b:           %8.3f\n", a / b }'
}

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 3 --runs "$RUNS" --export-json "$WORK/times.json" \
        -n tavro "$WORK/tavro.sh" -n reference "$WORK/reference.sh"
    read -r A B < <("$PYTHON" -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["mean"], r[1]["mean"])' "$WORK/times.json")
else
    mean_of() { # mean seconds of RUNS runs of a script
        local total=0 start end
        for ((i = 0; i < RUNS; i++)); do
            start=$(date +%s%N)
            "$1"
            end=$(date +%s%N)
            total=$((total + end - start))
        done
        awk -v t="$total" -v n="$RUNS" 'BEGIN { printf "%.9f", t / n / 1e9 }'
    }
    "$WORK/tavro.sh"; "$WORK/reference.sh" # warm-up
    A=$(mean_of "$WORK/tavro.sh")
    B=$(mean_of "$WORK/reference.sh")
fi
echo "runs: $RUNS each, $ENTRIES entries"
report "$A" "$B"
