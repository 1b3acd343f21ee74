"""Tavro's tray application beside KeePassXC's, each on private desktops of
its own: one with an XEmbed tray (trayer), its window shown by a click on
the icon as a user makes it, and one with a StatusNotifierWatcher double,
shown by the item's Activate. Tavro reads its list of 1,000 entries from
the test vault service; KeePassXC opens a database of the same 1,000
entries at start (`--pw-stdin`) and keeps its window in the tray.

Times, from exec: the icon up; the list ready (Tavro: the list asked of the
vault; KeePassXC: the database open, its window titled with the database's
name); Tavro's page loaded. From the click or Activate: the window mapped
with its content painted, read from the screen as a patch in the middle of
the window holding the pixels it has once settled (taken from a start whose
figures are dropped), on the first show after a start and on later ones.

Memory (bench/memory.py: private, PSS, and the pages only the program's
process tree maps) is read from independent starts on the XEmbed desktop:
started, shown once, hidden, left for two seconds. Once alone, and once
beside another WebKitGTK program (bench/webkit_window.py), which shares
library pages with Tavro's processes. The starts of each figure run in turn
(Tavro, KeePassXC, Tavro, ...).

    python3 bench/tray_bench.py TAVRO [RUNS]
"""

import contextlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

import harness as h  # noqa: E402
from desktop import Desktop, merged_env, process_tree  # noqa: E402
from icon_peers import Child, SniWatcher, icon_in_tray, move_pointer  # noqa: E402
from memory import other_webkit_processes, tree_memory  # noqa: E402
from peers import KeePassXCDatabase, installed, version  # noqa: E402
from screen import PATCH, Screen  # noqa: E402
from vault import BenchVault, entries  # noqa: E402

ENTRIES = 1000
# Where the Activate call says the icon is; the pointer rests elsewhere, off
# the window, so that no row under it is lit when the patch is read.
SNI_POINT = (640, 300)
POINTER_AWAY = (5, 5)
LONGEST = 10.0   # seconds before a show counts as failed
SETTLE = 2.0     # seconds between the hide and a memory reading
# A click closer to the last than the double-click time is no new click.
CLICK_GAP = 1.0


# ---- the two programs

class Tavro:
    name = "Tavro"
    icon_title = "Tavro"

    def __init__(self, desktop, vault):
        self.d, self.vault = desktop, vault
        with open(desktop.env["TAVRO_CONFIG"], "w") as f:
            json.dump(vault.settings, f)
        self.err_path = os.path.join(desktop.dir, "tavro.err")

    def prepare(self):
        self.searched = self.vault.searches()

    def spawn(self):
        with open(self.err_path, "wb") as err:
            return self.d.spawn([self.d.tavro], env={"TAVRO_TRACE": "1"}, stdout=err, stderr=err)

    def wait_ready(self, proc):
        """{mark: monotonic seconds} once the page has loaded and asked for the list."""
        loaded = self.d.wait_for(lambda: self._trace("page-loaded"), timeout=30, what="the page loaded")
        self.d.wait_for(lambda: self.vault.searches() > self.searched, timeout=30, what="the list fetched")
        return {"loaded": loaded, "ready": time.monotonic()}

    def _trace(self, mark):
        with open(self.err_path) as f:
            m = re.search(rf"^tavro-trace {mark} (\d+)$", f.read(), re.M)
        return int(m.group(1)) / 1e6 if m else None


class KeePassXC:
    name = "KeePassXC"
    icon_title = "KeePassXC"
    # As a user who keeps it in the tray sets it: an icon, the window hidden
    # at start and hidden to the tray, not closed.
    SETTINGS = "[GUI]\nShowTrayIcon=true\nMinimizeToTray=true\nMinimizeOnStartup=true\n"

    def __init__(self, desktop, database):
        self.d, self.database = desktop, database
        # Its one-instance lock and socket live in the temporary folder: one
        # of their own per desktop, or a second desktop's start hands over.
        self.env = merged_env(desktop.env, {"TMPDIR": os.path.join(desktop.dir, "tmp")})
        os.makedirs(self.env["TMPDIR"], exist_ok=True)

    def prepare(self):
        """The same settings at every start. KeePassXC keeps the window's
        layout (splitters, columns) from its last run in its cache folder; a
        layout a few pixels off would never match the settled look."""
        home = self.env["HOME"]
        shutil.rmtree(os.path.join(home, ".cache", "keepassxc"), ignore_errors=True)
        folder = os.path.join(home, ".config", "keepassxc")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "keepassxc.ini"), "w") as f:
            f.write(self.SETTINGS)

    def spawn(self):
        with open(self.database.password_file) as password:
            return subprocess.Popen(["keepassxc", "--pw-stdin", self.database.path], env=self.env, stdin=password,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def wait_ready(self, proc):
        """{"ready": monotonic seconds} once the database is open: its main
        window is titled with the database's name, no longer "[Locked]"."""
        opened = f"{self.database.name} - KeePassXC"

        def open_now():
            w = main_window(self.d, proc.pid)
            return w and f'"{opened}"' in self.d.xprop(w, "_NET_WM_NAME")
        self.d.wait_for(open_now, timeout=60, interval=0.01, what="the database open")
        return {"ready": time.monotonic()}


def main_window(desktop, pid):
    """The id of the process's main window (a normal one, larger than an
    icon's), or None."""
    walk = desktop.run(["xdotool", "search", "--pid", str(pid)], check=False)
    if walk.returncode != 0:
        return None  # a window went while xdotool walked the tree
    for w in walk.stdout.split():
        if "_NET_WM_WINDOW_TYPE_NORMAL" in desktop.xprop(w, "_NET_WM_WINDOW_TYPE"):
            size = re.search(r"geometry (\d+)x(\d+)", desktop.run(["xwininfo", "-id", w], check=False).stdout)
            if size and int(size.group(1)) > 100 and int(size.group(2)) > 100:
                return w
    return None


# ---- a program on a desktop, and how a user shows its window

class Side:
    def __init__(self, program, desktop):
        self.program, self.d = program, desktop
        self.screen = Screen(desktop.display)
        self.proc = self.window = self.settled = None

    @property
    def name(self):
        return f"{self.program.name} ({self.WAY})"

    def start(self):
        """Starts the program: {mark: seconds from exec}."""
        self.program.prepare()
        exec_at = time.monotonic()
        self.proc = self.program.spawn()
        icon = self.wait_icon()
        marks = self.program.wait_ready(self.proc)
        self.window = self.d.wait_for(lambda: main_window(self.d, self.proc.pid), what=f"{self.name}'s window")
        self.icon_placed()
        return {"icon": icon - exec_at, **{k: t - exec_at for k, t in marks.items()}}

    def stop(self):
        if self.proc:
            self.d.end(self.proc)
            self.proc = None

    def icon_placed(self):
        pass

    def close(self):
        pass

    def patch(self):
        """The digest of the patch in the middle of the window, wherever it is
        just now; None while it is not mapped."""
        if not self.screen.viewable(self.window):
            return None
        place = self.screen.place(self.window)
        if place is None:
            return None
        x, y, w, hgt = place
        return self.screen.digest(x + w // 2 - PATCH // 2, y + hgt // 2 - PATCH // 2)

    def calibrate(self):
        """Shows the window, lets it settle and takes the patch's look."""
        self.request_show()
        self.d.wait_for(lambda: self.screen.viewable(self.window), what=f"{self.name}'s window shown")
        time.sleep(2.5)
        self.settled = self.patch()
        if self.settled is None:
            raise RuntimeError(f"{self.name}: the window went before its look was taken")
        self.hide()

    def time_show(self):
        """Seconds from the request to the window mapped with its content painted."""
        if self.screen.viewable(self.window):
            raise RuntimeError(f"{self.name}: the window is still shown")
        start = time.monotonic()
        self.request_show()
        while self.patch() != self.settled:
            self.check_alive()
            if time.monotonic() - start > LONGEST:
                raise RuntimeError(f"{self.name}: the window did not show its content within {LONGEST} s")
        return time.monotonic() - start

    def check_alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"{self.name}: the program ended ({self.proc.returncode}) in a show or hide")

    def hide(self):
        # The same gesture hides the window while it is shown and focused.
        time.sleep(CLICK_GAP)
        self.request_show()
        self.d.wait_for(lambda: self.check_alive() or not self.screen.viewable(self.window),
                        what=f"{self.name}'s window hidden")
        time.sleep(CLICK_GAP)

    def memory(self):
        """The tree's memory and how many other WebKit web processes ran."""
        time.sleep(SETTLE)
        tree = process_tree(self.proc.pid)
        return {**tree_memory(tree), "others": other_webkit_processes(set(tree))}


class XEmbedSide(Side):
    WAY = "xembed"
    GESTURE = "click on icon"

    def wait_icon(self):
        self.d.wait_for(lambda: icon_in_tray(self.d, self.program.icon_title), timeout=30, interval=0.01,
                        what=f"{self.name}'s icon in trayer")
        return time.monotonic()

    def icon_placed(self):
        """Waits for trayer to lay the icon out: the same place on reads 0.2 s
        apart (it resizes a new icon after embedding it)."""
        last = [None]

        def settled():
            now = icon_in_tray(self.d, self.program.icon_title)
            if now and now == last[0]:
                return now
            last[0] = now
            time.sleep(0.2)
            return None
        _, x, y, w, hgt = self.d.wait_for(settled, timeout=15, what=f"{self.name}'s icon settled")
        self.icon_at = (x + w // 2, y + hgt // 2)

    def request_show(self):
        move_pointer(self.d, *self.icon_at)
        self.screen.click()


class QtCapableWatcher(SniWatcher):
    SCRIPT = os.path.join(ROOT, "bench", "sni_watcher_qt.py")


class SniSide(Side):
    WAY = "sni"
    GESTURE = "Activate"

    def __init__(self, *args):
        super().__init__(*args)
        self.watcher = QtCapableWatcher(self.d)
        self.d.xdotool("mousemove", *map(str, POINTER_AWAY))

    def wait_icon(self):
        self.watcher.expect_event("registered", timeout=30)
        return time.monotonic()

    def request_show(self):
        self.watcher.call("item", "Activate", "ii", list(SNI_POINT))

    def stop(self):
        was_running = self.proc is not None
        super().stop()
        if was_running:
            try:
                self.watcher.expect_event("unregistered", timeout=5)
            except AssertionError:
                pass  # the double also sees the name vanish; nothing waits on it

    def close(self):
        self.watcher.stop()


class WebKitNeighbour:
    """bench/webkit_window.py on a desktop of its own, its page loaded."""

    def __init__(self):
        self.desktop = Desktop().__enter__()
        try:
            self.child = Child(self.desktop, ["/usr/bin/python3", os.path.join(ROOT, "bench", "webkit_window.py")],
                               "another WebKit program")
            self.child.out.expect(lambda line: line == "loaded", timeout=60, what="its page loaded")
        except BaseException:
            self.desktop.__exit__(None, None, None)
            raise

    def close(self):
        self.child.stop()
        self.desktop.__exit__(None, None, None)


# ---- the benchmark

def main():
    tavro, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5
    os.environ["TAVRO_BIN"] = tavro
    h.say_timed("exec to tray icon / list ready / page loaded; a click on the XEmbed icon or the SNI "
                "Activate to the window mapped with its content painted; memory of the process tree "
                f"(private, PSS, its own pages), hidden after a show, from fresh starts; {ENTRIES:,} entries; "
                "Tavro against the test vault beside KeePassXC")
    peer = installed("keepassxc")
    print(f"peer: KeePassXC {version(['keepassxc-cli', '--version'])}" if peer else "peer: keepassxc not installed",
          flush=True)
    with contextlib.ExitStack() as stack:
        vault = stack.enter_context(BenchVault(ROOT, ENTRIES))
        database = stack.enter_context(KeePassXCDatabase(entries(ENTRIES))) if peer else None
        sides = []
        for way in (XEmbedSide, SniSide):
            programs = [lambda d: Tavro(d, vault)] + ([lambda d: KeePassXC(d, database)] if peer else [])
            for make in programs:
                d = stack.enter_context(Desktop(trayer=way is XEmbedSide))
                side = way(make(d), d)
                sides.append(side)
                stack.callback(side.close)
                stack.callback(side.stop)
        results = run(sides, runs)
    report(results, database)


def run(sides, runs):
    results = {side.name: {} for side in sides}

    # The first start of each side learns its window's settled look; its
    # figures are dropped.
    for side in sides:
        side.start()
        side.calibrate()
        side.stop()

    def a_start(side, memory):
        marks = side.start()
        marks["first"] = side.time_show()
        side.hide()
        if memory:
            marks["memory"] = side.memory()
        side.stop()
        return marks

    # Fresh starts, in turn: times on every desktop, memory on the XEmbed ones.
    starts = h.interleave([(s.name, lambda s=s: a_start(s, isinstance(s, XEmbedSide))) for s in sides],
                          runs, warmup=0)
    for name, samples in starts.items():
        results[name].update({k: [x[k] for x in samples] for k in samples[0]})

    # Memory again, from fresh starts beside another WebKit program.
    neighbour = WebKitNeighbour()
    try:
        xembed = [s for s in sides if isinstance(s, XEmbedSide)]
        beside = h.interleave([(s.name, lambda s=s: a_start(s, True)) for s in xembed], runs, warmup=1)
    finally:
        neighbour.close()
    for name, samples in beside.items():
        results[name]["memory beside"] = [x["memory"] for x in samples]

    # Every program kept running on its desktop: later shows, in turn.
    for side in sides:
        side.start()
    later = h.interleave([(s.name, lambda s=s: show_then_hide(s)) for s in sides], runs * 3, warmup=2)
    for side in sides:
        results[side.name]["later"] = later[side.name]
        side.stop()
    return results


def show_then_hide(side):
    seconds = side.time_show()
    side.hide()
    return seconds


def report(results, database):
    h.print_table([], headings=True)

    def pair(measure, way, key, note="", unit=None):
        ours, theirs = results.get(f"Tavro ({way})", {}), results.get(f"KeePassXC ({way})", {})
        figure = (lambda v: h.Figure(v, *unit)) if unit else h.Figure
        h.row(measure, figure(ours[key]), figure(theirs[key]) if key in theirs else "–", note)

    for way, gesture in (("xembed", XEmbedSide.GESTURE), ("sni", SniSide.GESTURE)):
        pair(f"tray ({way}): exec to icon up", way, "icon", "peer: KeePassXC")
        pair(f"tray ({way}): exec to list ready", way, "ready", "KeePassXC: database open")
        pair(f"tray ({way}): exec to page loaded", way, "loaded")
        pair(f"tray ({way}): {gesture} to painted, first", way, "first")
        pair(f"tray ({way}): {gesture} to painted, later", way, "later")
    labels = (("private", "private clean + dirty"), ("pss", "PSS"), ("tree", "the tree's own pages"))
    for condition, key in (("alone", "memory"), ("beside WebKit", "memory beside")):
        for kind, label in labels:
            values = {name: [m[kind] for m in r[key]] for name, r in results.items() if key in r}
            ours, theirs = values.get("Tavro (xembed)"), values.get("KeePassXC (xembed)")
            note = "target <= 90 MiB" if (kind, condition) == ("private", "alone") else ""
            h.row(f"tray memory, {condition}: {label}", h.Figure(ours, "MiB", 1024),
                  h.Figure(theirs, "MiB", 1024) if theirs else "–", note)
    print("\nThe tree's own pages: those that no process outside the program's process tree maps.")
    for condition, key in (("alone", "memory"), ("beside WebKit", "memory beside")):
        counts = ", ".join(f"{statistics.median(m['others'] for m in r[key]):g} ({name})"
                           for name, r in results.items() if key in r)
        print(f"Other WebKit web processes on this machine, {condition} (median): {counts}")
    if database:
        print(f"KeePassXC's database: {ENTRIES:,} entries, KDF {database.kdf}")
    for name, r in results.items():
        if "memory" not in r:
            continue
        last = r["memory"][-1]["processes"]
        print(f"\nprocess tree of {name}, the last start alone, MiB private / PSS:")
        for process, (private, pss) in sorted(last.items(), key=lambda kv: -kv[1][1]):
            print(f"  {private / 1024:7.1f} {pss / 1024:7.1f}  {process}")


if __name__ == "__main__":
    main()
