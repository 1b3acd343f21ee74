"""The tray application on two private desktops at once: one with an XEmbed
tray (trayer), shown by a click on the icon as a user makes it, and one with
a StatusNotifierWatcher double, shown by the item's Activate. Both read the
list from the test vault service holding 1,000 entries.

A window counts as shown when a patch of its page holds the pixels it has
once it has settled (read from the screen) and X says it is mapped. The
settled look is taken from a start whose figures are dropped.

Private memory is the sum of Private_Clean and Private_Dirty in
/proc/PID/smaps_rollup over the application's process tree (the web and
network processes, the sandbox's bwrap and D-Bus proxy). Unlike PSS it does
not split shared pages by their sharers, but its clean part still counts
library pages that no other process maps just then: another WebKit program
running beside it makes it smaller. The dirty part alone is printed too, and
how many other WebKit web processes were running.

    python3 bench/tray_bench.py SOURCE_DIR TAVRO [RUNS]
"""

import ctypes
import hashlib
import json
import os
import re
import sys
import time

ROOT = os.path.abspath(sys.argv[1]) if __name__ == "__main__" else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests", "support"), os.path.join(ROOT, "tests", "gui", "tray")]

import gi  # noqa: E402
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

import harness as h  # noqa: E402
from desktop import Desktop, process_tree  # noqa: E402
from tray_peers import SniWatcher, icon_in_tray, move_pointer, wait_icon_in_tray  # noqa: E402
from vault import BenchVault  # noqa: E402

ENTRIES = 1000
# Where the Activate call says the icon is; the pointer rests elsewhere, off
# the window, so that no row under it is lit when the patch is read.
SNI_POINT = (640, 300)
POINTER_AWAY = (5, 5)
PATCH = 32
LONGEST = 10.0  # seconds before a show counts as failed


# ---- the screen and the pointer of one desktop

class Screen:
    def __init__(self, display):
        self.display = Gdk.Display.open(display)
        if self.display is None:
            raise RuntimeError(f"cannot open {display}")
        self.root = self.display.get_default_screen().get_root_window()
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtst = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XFlush.argtypes = [ctypes.c_void_p]
        self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._xdisplay = self._x11.XOpenDisplay(display.encode())

    def digest(self, x, y):
        pixbuf = Gdk.pixbuf_get_from_window(self.root, x, y, PATCH, PATCH)
        return hashlib.sha1(pixbuf.get_pixels()).digest() if pixbuf else None

    def click(self):
        """A left click where the pointer is, as XTest events (no process start
        inside the timed span)."""
        for down in (True, False):
            self._xtst.XTestFakeButtonEvent(self._xdisplay, 1, down, 0)
        self._x11.XFlush(self._xdisplay)


# ---- the two ways in

class Side:
    """One desktop, the application on it, and how a user shows its window."""

    def __init__(self, name, desktop, vault):
        self.name, self.d, self.vault = name, desktop, vault
        with open(desktop.env["TAVRO_CONFIG"], "w") as f:
            json.dump(vault.settings, f)
        self.screen = Screen(desktop.display)
        self.app = None
        self.err_path = os.path.join(desktop.dir, f"tavro-{name}.err")
        self.patch_at = self.settled = None

    def start(self):
        """Starts the application; (seconds to the icon up, seconds to the page
        loaded, seconds to the list asked of the vault), all from exec."""
        searched = self.vault.searches()
        with open(self.err_path, "wb") as err:
            exec_at = time.monotonic()
            self.app = self.d.spawn([self.d.tavro], env={"TAVRO_TRACE": "1"}, stdout=err, stderr=err)
        icon = self.wait_icon() - exec_at
        loaded = self.d.wait_for(lambda: self.trace("page-loaded"), timeout=30, what="the page loaded")
        self.d.wait_for(lambda: self.vault.searches() > searched, timeout=30, what="the list fetched")
        listed = time.monotonic() - exec_at
        return icon, loaded - exec_at, listed

    def stop(self):
        if self.app:
            self.d.end(self.app)
            self.app = None

    def trace(self, mark):
        with open(self.err_path) as f:
            m = re.search(rf"^tavro-trace {mark} (\d+)$", f.read(), re.M)
        return int(m.group(1)) / 1e6 if m else None

    def window(self):
        """(mapped, (x, y, width, height)) of the main window."""
        ids = self.d.run(["xdotool", "search", "--pid", str(self.app.pid)], check=False).stdout.split()
        for w in ids:
            if "_NET_WM_WINDOW_TYPE_NORMAL" in self.d.xprop(w, "_NET_WM_WINDOW_TYPE"):
                info = self.d.run(["xwininfo", "-id", w], check=False).stdout
                field = lambda n: int(re.search(n + r":\s+(-?\d+)", info).group(1))
                return "IsViewable" in info, (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                              field("Width"), field("Height"))
        return False, None

    def calibrate(self):
        """Shows the window, lets it settle and takes the patch's look."""
        self.request_show()
        _, (x, y, w, hgt) = self.d.wait_for(lambda: (m := self.window())[0] and m, what="the window shown")
        time.sleep(2.5)
        # Inside the list, clear of the search field's caret and of the status line.
        self.patch_at = (x + w // 2 - PATCH // 2, y + hgt // 2)
        self.settled = self.screen.digest(*self.patch_at)
        self.hide()

    def time_show(self):
        """Seconds from the request to the window mapped with its page painted."""
        if self.window()[0]:
            raise RuntimeError(f"{self.name}: the window is still shown")
        start = time.monotonic()
        self.request_show()
        while self.screen.digest(*self.patch_at) != self.settled:
            self.check_alive()
            if time.monotonic() - start > LONGEST:
                raise RuntimeError(f"{self.name}: the window did not show its page within {LONGEST} s")
        painted = time.monotonic() - start
        if not self.window()[0]:
            raise RuntimeError(f"{self.name}: the page's pixels show but the window is not mapped")
        return painted

    def check_alive(self):
        if self.app.poll() is not None:
            raise RuntimeError(f"{self.name}: the application ended ({self.app.returncode}) in a show or hide")

    def hide(self):
        # The same gesture hides the window while it is shown and focused.
        self.d.wait_for(lambda: self.check_alive() or self.window()[0], what="the window shown")
        time.sleep(1.0)
        self.request_show()
        self.d.wait_for(lambda: self.check_alive() or not self.window()[0], what="the window hidden")
        # Clicks closer together than the double-click time are not two clicks.
        time.sleep(1.0)

    def private_mib(self):
        """{process: (private clean MiB, private dirty MiB)} over the
        application's tree."""
        found = {}
        for pid in process_tree(self.app.pid):
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    text = f.read()
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            kib = [int(re.search(rf"^Private_{kind}:\s+(\d+) kB", text, re.M).group(1)) for kind in ("Clean", "Dirty")]
            found[f"{name}[{pid}]"] = (kib[0] / 1024, kib[1] / 1024)
        return found


def other_webkit_processes(ours):
    """WebKit web processes on the machine outside our trees: each one that
    maps the same library pages turns them from private to shared."""
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in ours:
            try:
                with open(f"/proc/{entry}/comm") as f:
                    count += f.read().strip() == "WebKitWebProces"
            except OSError:
                pass
    return count


class XEmbedSide(Side):
    def wait_icon(self):
        self.d.wait_for(lambda: icon_in_tray(self.d), timeout=30, interval=0.01, what="the icon in trayer")
        return time.monotonic()

    def request_show(self):
        _, x, y, w, hgt = self.icon
        move_pointer(self.d, x + w // 2, y + hgt // 2)
        self.screen.click()

    def start(self):
        figures = super().start()
        self.icon = wait_icon_in_tray(self.d)
        return figures


class SniSide(Side):
    def __init__(self, *args):
        super().__init__(*args)
        self.watcher = SniWatcher(self.d)
        self.d.xdotool("mousemove", *map(str, POINTER_AWAY))

    def wait_icon(self):
        self.watcher.expect_event("registered", timeout=30)
        return time.monotonic()

    def request_show(self):
        self.watcher.call("item", "Activate", "ii", list(SNI_POINT))

    def stop(self):
        super().stop()
        try:
            self.watcher.expect_event("unregistered", timeout=5)
        except AssertionError:
            pass  # a watcher double also sees the name vanish; nothing waits on it


# ---- the benchmark

def memory_figure(side, count=5):
    """Private (clean + dirty) and dirty alone, in MiB, read count times a
    second apart; and the last reading per process."""
    private, dirty, last = [], [], {}
    for _ in range(count):
        last = side.private_mib()
        private.append(sum(c + d for c, d in last.values()))
        dirty.append(sum(d for _, d in last.values()))
        time.sleep(1)
    return h.Figure(private, "MiB", 1.0), h.Figure(dirty, "MiB", 1.0), last


def main():
    tavro, runs = sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5
    os.environ["TAVRO_BIN"] = tavro
    h.say_timed("exec to tray icon / page loaded / list fetched, and a click on the XEmbed icon or the "
                "SNI Activate to the window mapped with its page painted; private memory of the process "
                f"tree, idle, window hidden; {ENTRIES} entries from the test vault")
    with BenchVault(ROOT, ENTRIES) as vault, Desktop(trayer=True) as dx, Desktop() as ds:
        sides = [XEmbedSide("xembed", dx, vault), SniSide("sni", ds, vault)]
        try:
            results = run(sides, runs)
        finally:
            for side in sides:
                side.stop()
            sides[1].watcher.stop()
    report(results, runs)


def run(sides, runs):
    results = {}

    # Start-ups, each followed by the first show of that start (the first
    # round, which also learns each window's settled look, is dropped).
    for side in sides:
        side.start()
        side.calibrate()
        side.stop()

    def a_start(side):
        icon, loaded, listed = side.start()
        first = side.time_show()
        side.hide()
        side.stop()
        return icon, loaded, listed, first

    starts = h.interleave([(s.name, lambda s=s: a_start(s)) for s in sides], runs, warmup=0)
    for name, samples in starts.items():
        results[name] = {k: [x[i] for x in samples] for i, k in enumerate(("icon", "loaded", "listed", "first"))}

    # One application per desktop, kept: later shows, in turn.
    for side in sides:
        side.start()
    later = h.interleave([(s.name, lambda s=s: show_then_hide(s)) for s in sides], runs * 3, warmup=2)
    for side in sides:
        results[side.name]["later"] = later[side.name]
        side.stop()

    # Memory, one application at a time: a second one beside it would share
    # its library pages and make both look smaller.
    for side in sides:
        side.start()
        time.sleep(3)
        r = results[side.name]
        r["idle"], r["idle_dirty"], r["idle_tree"] = memory_figure(side)
        for _ in range(3):
            show_then_hide(side)
        time.sleep(3)
        r["used"], r["used_dirty"], r["used_tree"] = memory_figure(side)
        r["others"] = other_webkit_processes(set(process_tree(side.app.pid)))
        side.stop()
    return results


def show_then_hide(side):
    seconds = side.time_show()
    side.hide()
    return seconds


def report(results, runs):
    h.print_table([], headings=True)
    labels = {"xembed": "click on XEmbed icon", "sni": "SNI Activate"}
    for name, r in results.items():
        way = labels[name]
        h.row(f"tray ({name}): exec to icon up", h.Figure(r["icon"]))
        h.row(f"tray ({name}): exec to page loaded", h.Figure(r["loaded"]))
        h.row(f"tray ({name}): exec to list fetched", h.Figure(r["listed"]))
        h.row(f"tray: {way}, first show, painted", h.Figure(r["first"]))
        h.row(f"tray: {way}, later show, painted", h.Figure(r["later"]))
    for name, r in results.items():
        h.row(f"tray ({name}): private memory, idle, hidden", r["idle"], note="target <= 90 MiB")
        h.row(f"tray ({name}): private memory, hidden after shows", r["used"])
        h.row(f"tray ({name}): of which dirty, hidden after shows", r["used_dirty"],
              note="the part no other process can share")
    print("\nOther WebKit web processes on this machine while measuring: "
          + ", ".join(f"{r['others']} ({name})" for name, r in results.items())
          + "; library pages they also map count as shared, not private")
    for name, r in results.items():
        print(f"\nprocess tree ({name}), MiB private clean + dirty, hidden after shows:")
        for process, (clean, dirty) in sorted(r["used_tree"].items(), key=lambda kv: -sum(kv[1])):
            print(f"  {clean + dirty:7.1f} = {clean:5.1f} + {dirty:5.1f}  {process}")


if __name__ == "__main__":
    main()
