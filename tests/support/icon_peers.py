"""Peers and probes for tests of the tray icon and its menu: the host program
that shows the icon and reports what it delivers, the StatusNotifierWatcher
double, and the X probes that find the icon in trayer and the open menu."""

import json
import os
import queue
import re
import signal
import subprocess
import threading
import time

from desktop import merged_env

ROWS = [("open", "Zoeken"), ("new", "Nieuw wachtwoord"), ("settings", "Instellingen"),
        ("quit", "Afsluiten")]


class LineReader:
    """Reads a child's standard output on a thread; lines are awaited with a
    timeout, and every line read stays in `seen`."""

    def __init__(self, stream, name):
        self.name = name
        self.seen = []
        self._lines = queue.Queue()
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self._thread.start()

    def _pump(self, stream):
        for raw in stream:
            self._lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self._lines.put(None)

    def expect(self, predicate, timeout=10, what="a line"):
        """The next line for which predicate(line) holds; earlier lines are kept
        in `seen` and skipped."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{self.name}: no {what} within {timeout} s; got {self.seen}")
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"{self.name} ended before {what}; got {self.seen}")
            self.seen.append(line)
            if predicate(line):
                return line

    def finish(self, timeout=10):
        """Takes every line up to the end of the stream."""
        self._thread.join(timeout)
        while True:
            try:
                line = self._lines.get_nowait()
            except queue.Empty:
                return
            if line is None:
                return
            self.seen.append(line)

    def drain(self, wait=0.3):
        """Every line that arrives within `wait` seconds."""
        got = []
        deadline = time.monotonic() + wait
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            got.append(line)
        return got


class IconEvent:
    PATTERN = re.compile(r"icon (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)$")

    def __init__(self, line):
        m = self.PATTERN.match(line)
        if not m:
            raise ValueError(line)
        self.kind, self.button, self.state = m.group(1, 2, 3)
        self.x, self.y, self.width, self.height = (float(v) for v in m.group(4, 5, 6, 7))

    def __repr__(self):
        return f"<{self.kind} {self.button} {self.state} {self.x},{self.y} {self.width}x{self.height}>"


class Child:
    """A program on the desktop that talks over its standard input and output,
    in a process group of its own; it ends when its standard input closes."""

    def __init__(self, desktop, argv, name, env=None):
        self.desktop = desktop
        self.proc = subprocess.Popen(argv, env=merged_env(desktop.env, env), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, start_new_session=True)
        self.out = LineReader(self.proc.stdout, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        """Closes standard input and waits for the end; returns the exit code."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        if self.proc.poll() is None:
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()
        self.out.finish()
        self.proc.stdout.close()
        return self.proc.returncode

    def kill(self):
        """Ends the process at once, as a crash would."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self.out.finish()
        self.proc.stdout.close()


class TrayHost(Child):
    """tray_test_host: it prints what the icon delivers."""

    def __init__(self, desktop, binary, env=None, args=()):
        super().__init__(desktop, [binary, *args], "tray host", env)

    def expect_backend(self, name, timeout=10):
        return self.out.expect(lambda l: l == f"backend {name}", timeout, f"backend {name}")

    def expect_icon(self, kind, button, state, timeout=10):
        line = self.out.expect(lambda l: l.startswith(f"icon {kind} {button} {state} "), timeout,
                               f"icon {kind} {button} {state}")
        return IconEvent(line)

    def expect_menu(self, item, timeout=10):
        return self.out.expect(lambda l: l == f"menu {item}", timeout, f"menu {item}")

    def events(self, wait=0.5):
        """Icon events arriving within `wait` seconds."""
        return [IconEvent(l) for l in self.out.drain(wait) if l.startswith("icon ")]

    def lines(self, wait=0.5):
        return self.out.drain(wait)


class WatcherError(Exception):
    pass


class SniWatcher(Child):
    """sni_watcher.py: a StatusNotifierWatcher and host double."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sni_watcher.py")

    def __init__(self, desktop, reject=False):
        argv = ["/usr/bin/python3", self.SCRIPT] + (["--reject"] if reject else [])
        super().__init__(desktop, argv, "watcher")
        self._events = []
        self.expect_event("ready")

    def _next(self, predicate, what, timeout=10):
        line = self.out.expect(lambda l: predicate(json.loads(l)), timeout, what)
        return json.loads(line)

    def expect_event(self, kind, timeout=10):
        for i, event in enumerate(self._events):
            if event["event"] == kind:
                return self._events.pop(i)
        return self._next(lambda m: m.get("event") == kind, f"event {kind}", timeout)

    def call(self, target, method, signature="", args=(), at=None):
        """One call on the registered item ("item") or its menu ("menu"), or
        on the item object `at` = (bus name, path); its reply, or WatcherError
        with the D-Bus error."""
        command = {"target": target, "method": method, "signature": signature, "args": list(args)}
        if at:
            command.update(bus_name=at[0], path=at[1])
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()
        while True:
            message = self._next(lambda m: True, f"the answer to {method}")
            if "event" in message:
                self._events.append(message)
            elif "error" in message:
                raise WatcherError(message["error"])
            else:
                return message["reply"]

    def properties(self, target):
        return self.call(target, "GetAll")


# ---- X probes

def _tree_lines(desktop):
    # xwininfo fails when a window goes while it walks the tree: walk again.
    for _ in range(20):
        walk = desktop.run(["xwininfo", "-root", "-tree"], check=False)
        if walk.returncode == 0:
            return walk.stdout.splitlines()
        time.sleep(0.05)
    raise RuntimeError(f"xwininfo -tree keeps failing: {walk.stderr}")


# indent, id, name, class, width, height, absolute x and y
_TREE_LINE = re.compile(r'^(\s*)(0x[0-9a-f]+) (.*?): \((.*?)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+'
                        r'\s+\+(-?\d+)\+(-?\d+)')


def icon_in_tray(desktop, title="Tavro"):
    """The icon's window as trayer embeds it: (id, x, y, width, height) in
    screen pixels, or None when no window of that title sits inside trayer's
    panel."""
    ancestors = []  # (indent, name) of the open branch
    for line in _tree_lines(desktop):
        m = _TREE_LINE.match(line)
        if not m:
            continue
        indent = len(m.group(1))
        while ancestors and ancestors[-1][0] >= indent:
            ancestors.pop()
        name = m.group(3)
        if name == f'"{title}"' and any(n == '"panel"' for _, n in ancestors):
            w, h, x, y = (int(v) for v in m.group(5, 6, 7, 8))
            return m.group(2), x, y, w, h
        ancestors.append((indent, name))
    return None


def wait_icon_in_tray(desktop, timeout=15):
    """The icon once trayer has laid it out: the same geometry on reads
    0.2 s apart (trayer resizes a new icon after embedding it)."""
    last = [None]

    def settled():
        now = icon_in_tray(desktop)
        if now and now == last[0]:
            return now
        last[0] = now
        time.sleep(0.2)
        return None
    return desktop.wait_for(settled, timeout=timeout, what="the icon settled in trayer")


def window_geometry(desktop, window):
    info = desktop.run(["xwininfo", "-id", str(window)], check=False).stdout
    def field(name):
        m = re.search(rf"{name}:\s+(-?\d+)", info)
        return int(m.group(1)) if m else None
    viewable = "Map State: IsViewable" in info
    return viewable, (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                      field("Width"), field("Height"))


def visible_window(desktop, pid, window_type):
    """A mapped window of the process with that _NET_WM_WINDOW_TYPE (the last
    part of the atom): (x, y, width, height), or None."""
    ids = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False).stdout.split()
    for window in ids:
        if f"_NET_WM_WINDOW_TYPE_{window_type}" not in desktop.xprop(window, "_NET_WM_WINDOW_TYPE"):
            continue
        viewable, geometry = window_geometry(desktop, window)
        if viewable and geometry[2] > 1 and geometry[3] > 1:
            return geometry
    return None


def open_menu(desktop, pid):
    """The mapped menu of the process: (x, y, width, height), or None."""
    return visible_window(desktop, pid, "POPUP_MENU")


def wait_menu(desktop, pid, timeout=10):
    return desktop.wait_for(lambda: open_menu(desktop, pid), timeout=timeout, what="the open menu")


def wait_menu_closed(desktop, pid, timeout=10):
    desktop.wait_for(lambda: open_menu(desktop, pid) is None, timeout=timeout, what="the menu to close")


def row_centre(menu, index, rows=len(ROWS)):
    """Screen point inside row `index` of a menu of plain rows."""
    x, y, w, h = menu
    return x + w // 2, y + (2 * index + 1) * h // (2 * rows)


def move_pointer(desktop, x, y):
    # "mousemove --sync" waits for the pointer to move: not when it is there.
    where = desktop.xdotool("getmouselocation", "--shell")
    if f"X={x}\nY={y}\n" not in where:
        desktop.xdotool("mousemove", "--sync", str(x), str(y))


def click(desktop, x, y, button="1"):
    move_pointer(desktop, x, y)
    desktop.xdotool("click", button)


def save_screenshot(desktop, name):
    """Saves a screenshot beside the build for a look by eye; returns its path."""
    folder = os.path.join(os.environ.get("TAVRO_BUILD_DIR", "."), "tests", "gui", "icon", "screenshots")
    os.makedirs(folder, exist_ok=True)
    return desktop.screenshot(os.path.join(folder, name))
