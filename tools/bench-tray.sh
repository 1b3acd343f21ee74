#!/usr/bin/env bash
# The tray application's start-up, show and memory, in one run, on a private
# desktop (Xvfb, a private session bus, openbox) with a StatusNotifierWatcher
# double, software rendering:
#
#   exec to the tray icon registered with the watcher      target <= 300 ms
#   exec to the hidden page loaded
#   a show request (SNI Activate) to the window painted, first and later
#                                                          later <= 50 ms
#   summed PSS of the application and its WebKit processes, idle with the
#   window hidden and after a show                         idle <= 200 MB
#
# "Painted" is read from the screen: the moment from which a patch of the
# window's page holds its final pixels. The build is a release build; it is
# configured with TAVRO_AUTOMATION only for the start-up marks it writes when
# TAVRO_TRACE is set (tavro-trace lines), which the page-loaded time needs.
#
#   tools/bench-tray.sh [later-shows]      (default 10)
#
# BENCH_BUILD=<build folder> measures that build as it is instead (it must be
# configured with TAVRO_AUTOMATION).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shows="${1:-10}"
build="${BENCH_BUILD:-$root/build-bench-tray}"

[ -n "${BENCH_BUILD:-}" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF \
  -DTAVRO_AUTOMATION=ON >/dev/null
[ -n "${BENCH_BUILD:-}" ] || cmake --build "$build" --target tavro -j3 >/dev/null

TAVRO_BIN="$build/src/tavro" PYTHONPATH="$root/tests/support:$root/tests/gui/tray" \
  exec /usr/bin/python3 - "$shows" <<'PY'
import hashlib
import os
import re
import statistics
import sys
import time

import gi
gi.require_version("Gdk", "3.0")

from desktop import Desktop, process_tree
from tray_peers import SniWatcher

SHOWS = int(sys.argv[1])
CURSOR = (640, 300)


def pss_mib(pid):
    total = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += int(re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M).group(1))
        except (OSError, AttributeError):
            pass
    return total / 1024


class Screen:
    """A patch of the screen, read through GDK on the desktop's display."""

    def __init__(self, display):
        os.environ["DISPLAY"] = display
        from gi.repository import Gdk
        Gdk.init([])
        self.Gdk = Gdk
        self.root = Gdk.get_default_root_window()

    def patch(self, x, y, size=24):
        pixbuf = self.Gdk.pixbuf_get_from_window(self.root, x, y, size, size)
        return hashlib.sha1(pixbuf.get_pixels()).digest()


def time_to_painted(screen, patch_at, request, span=1.5):
    """Seconds from the request to the moment the patch took its final pixels."""
    samples = []
    start = time.monotonic()
    request()
    while time.monotonic() - start < span:
        samples.append((time.monotonic(), screen.patch(*patch_at)))
    final = samples[-1][1]
    painted = samples[-1][0]
    for when, digest in reversed(samples):
        if digest != final:
            break
        painted = when
    return painted - start


def trace(path, mark):
    with open(path) as f:
        m = re.search(rf"^tavro-trace {mark} (\d+)$", f.read(), re.M)
    return int(m.group(1)) / 1e6 if m else None


def marks(path):
    with open(path) as f:
        return [(name, int(at) / 1e6) for name, at in re.findall(r"^tavro-trace (\S+) (\d+)$", f.read(), re.M)]


with Desktop() as d:
    watcher = SniWatcher(d)
    err_path = os.path.join(d.dir, "tavro.err")
    d.xdotool("mousemove", *map(str, CURSOR))
    with open(err_path, "wb") as err:
        exec_at = time.monotonic()
        app = d.spawn([d.tavro], env={"TAVRO_TRACE": "1"}, stdout=err, stderr=err)
    watcher.expect_event("registered", timeout=30)
    registered_at = time.monotonic()
    d.wait_for(lambda: trace(err_path, "page-loaded"), timeout=30, what="the page loaded")
    entry, loaded = trace(err_path, "entry"), trace(err_path, "page-loaded")
    start_marks = marks(err_path)
    time.sleep(3)
    idle = pss_mib(app.pid)

    screen = Screen(d.display)
    activate = lambda: watcher.call("item", "Activate", "ii", list(CURSOR))
    # The window goes to the cursor: the middle of the screen's width, laid
    # against the top. The patch lies well inside its page.
    patch_at = (CURSOR[0] + 120, CURSOR[1] + 150)
    first = time_to_painted(screen, patch_at, activate)
    time.sleep(2)
    shown = pss_mib(app.pid)
    later = []
    for _ in range(SHOWS):
        activate()  # visible and focused: hides
        time.sleep(0.5)
        later.append(time_to_painted(screen, patch_at, activate))
        time.sleep(0.3)
    d.end(app)
    watcher.stop()

ms = lambda s: f"{s * 1000:.0f} ms"
print("start-up marks (from exec): " + ", ".join(f"{name} {ms(at - exec_at)}" for name, at in start_marks))
print(f"exec to library entry            {ms(entry - exec_at)}")
print(f"exec to tray icon registered     {ms(registered_at - exec_at)}   (target <= 300 ms)")
print(f"exec to page loaded (hidden)     {ms(loaded - exec_at)}")
print(f"show to painted, first           {ms(first)}")
print(f"show to painted, later ({SHOWS})     median {ms(statistics.median(later))}, max {ms(max(later))}"
      f"   (target <= 50 ms)")
print(f"PSS idle, window hidden          {idle:.0f} MiB   (target <= 200 MB)")
print(f"PSS after a show                 {shown:.0f} MiB")
PY
