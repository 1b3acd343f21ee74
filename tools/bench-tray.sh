#!/usr/bin/env bash
# The tray application on private desktops (Xvfb, a private session bus,
# openbox; trayer for the XEmbed icon, a StatusNotifierWatcher double for
# the StatusNotifierItem), its list from the test vault service holding
# 1,000 entries: start-up to the icon, the page and the list; a click on the
# icon (XEmbed) and Activate (SNI) to the window mapped with its page
# painted, first and later; private memory of its process tree, idle with
# the window hidden. Details in bench/tray_bench.py.
#
#   tools/bench-tray.sh [RUNS]      (default 5 starts per tray, 15 later shows)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-5}
bench_build tavro
exec "$BENCH_PYTHON" "$BENCH_ROOT/bench/tray_bench.py" "$BENCH_ROOT" "$BENCH_BUILD/src/tavro" "$runs"
