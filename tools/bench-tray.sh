#!/usr/bin/env bash
# Tavro's tray application beside KeePassXC's on private desktops (Xvfb, a
# private session bus, openbox; trayer for the XEmbed icon, a
# StatusNotifierWatcher double for the StatusNotifierItem), each with the
# same 1,000 entries (Tavro's from the test vault service): exec to the icon
# up and to the list ready; a click on the icon (XEmbed) and Activate (SNI)
# to the window mapped with its content painted, first and later; memory of
# each program's process tree (private, PSS, the pages only the tree maps)
# from fresh starts, alone and beside another WebKit program. Details in
# bench/tray_bench.py.
#
#   tools/bench-tray.sh [RUNS]      (default 5 starts per side, 15 later shows)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"
runs=${1:-5}
bench_build tavro
exec "$BENCH_PYTHON" "$BENCH_ROOT/bench/tray_bench.py" "$BENCH_BUILD/src/tavro" "$runs"
