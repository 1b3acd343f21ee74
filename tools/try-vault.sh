#!/usr/bin/env bash
# Starts the test vault server on this machine with a few demonstration
# entries and a throw-away SSH key, all in a temporary folder, so that tavro
# (the command line and the tray application) can be tried without a real
# vault. Prints the TAVRO_CONFIG to export in another shell; Ctrl+C stops the
# server and removes the folder. A tool for trying and testing, not part of
# the program.
set -euo pipefail
tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
server="$tools/../tests/vault_server/vault_server.py"
python=/usr/bin/python3 # Debian's, which has python3-cryptography

missing=()
command -v ssh-keygen >/dev/null 2>&1 || missing+=(openssh-client)
"$python" -c 'import cryptography' >/dev/null 2>&1 || missing+=(python3 python3-cryptography)
if ((${#missing[@]})); then
  echo "try-vault: needs ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/tavro-try.XXXXXX")"
vault_pid=""

stop() {
  trap - INT TERM EXIT
  # The server ends when its standard input ends.
  if [[ -n "$vault_pid" ]]; then
    exec {vault_in}>&- || true
    wait "$vault_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

ssh-keygen -q -t ed25519 -N "" -C "tavro-proef" -f "$dir/id_ed25519"

# The state format of the test vault: one key and the entries it may see.
"$python" - "$dir/id_ed25519.pub" >"$dir/state.json" <<'EOF'
import json, sys
public_key = open(sys.argv[1], encoding="utf-8").read().strip()
entries = [
    {"id": 1, "name": "Mail", "username": "jan@example.org", "url": "https://mail.example.org",
     "password": "zomer-Appel-42", "updated_at": "2026-01-05T09:30:00Z"},
    {"id": 2, "name": "Bank", "username": "j.jansen", "url": "https://bank.example.nl",
     "password": "Kw8!rT3#vLp2", "updated_at": "2026-02-11T14:00:00Z"},
    {"id": 3, "name": "Wifi thuis", "password": "lange-wifi-zin-met-koffie"},
    {"id": 4, "name": "Webmail oud", "username": "jan", "url": "https://webmail.example.org",
     "password": "oud-maar-goed"},
]
json.dump({"keys": [{"public_key": public_key, "entries": entries}]}, sys.stdout, indent=2)
EOF

# The server reads control commands on its standard input and stops when it
# ends: a pipe that this script holds open keeps it running. Ctrl+C goes to
# the whole foreground group; the server ignores it and ends with its input.
fifo="$dir/control"
mkfifo "$fifo"
exec {vault_in}<>"$fifo"
(
  trap '' INT
  exec {vault_in}>&- # only this script may hold the pipe open
  exec "$python" "$server" --state "$dir/state.json" <"$fifo" >"$dir/server.out" 2>"$dir/server.err"
) &
vault_pid=$!

port=""
for _ in $(seq 300); do # up to 30 s: a busy machine imports slowly
  read -r port <"$dir/server.out" 2>/dev/null || true
  [[ -n "$port" ]] && break
  if ! kill -0 "$vault_pid" 2>/dev/null; then
    cat "$dir/server.err" >&2
    echo "try-vault: the test vault did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "try-vault: the test vault did not start" >&2
  exit 1
fi

# Plain http is allowed for the loopback address only, which is where it runs.
"$python" - "http://127.0.0.1:$port" "$dir/id_ed25519" >"$dir/config.json" <<'EOF'
import json, sys
json.dump({"server_url": sys.argv[1], "key_source": "file", "key_path": sys.argv[2],
           "agent_key": "", "clear_seconds": 30}, sys.stdout, indent=2)
EOF

cat <<EOF
Test vault at http://127.0.0.1:$port with 4 entries, key $dir/id_ed25519.
In another shell:

  export TAVRO_CONFIG=$dir/config.json

then try, for example (tavro being the built program, or tools/run.sh):

  tavro search
  tavro get Mail
  tavro get Bank --copy
  tavro          (the tray application; quit a running one first)

Ctrl+C here stops the vault and removes $dir.
EOF

wait "$vault_pid" || true
