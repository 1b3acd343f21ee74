"""A private desktop for tests of the tray application.

Started in this order and stopped in reverse: Xvfb on a display it picks itself,
a private D-Bus session bus (no service directories, so nothing else is
activated on it), optionally the accessibility bus (org.a11y.Bus, which the
bus of a desktop session starts on demand), a window manager (openbox, unless
another is named: focus, keep-above, the work area), and optionally trayer, an
XEmbed tray panel at the bottom edge whose strut openbox turns into the work
area. Every child gets an environment of its own (HOME, XDG folders, the
settings file) inside one temporary folder, so a test never touches the user's
settings or desktop.

    with Desktop(trayer=True) as d:
        app = d.spawn([d.tavro])
        d.xdotool("mousemove", "100", "100")
"""

import contextlib
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

# A session bus that activates nothing (no service folders) and lets every
# client own and call anything.
DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

SCREEN = (1280, 800)


def bus_daemon(config_path, listen, env=None):
    """A dbus-daemon in a process group of its own, listening at listen (a
    D-Bus address) with DBUS_CONFIG written to config_path. It
    prints its address on its standard output once it is up."""
    with open(config_path, "w") as f:
        f.write(DBUS_CONFIG.format(listen=listen))
    return subprocess.Popen(["dbus-daemon", "--config-file=" + config_path, "--nofork", "--print-address=1"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=env, start_new_session=True)


class Desktop:
    # The window managers a test may ask for, each with how it is started.
    WINDOW_MANAGERS = {
        "openbox": ["openbox", "--sm-disable"],
        # Maps and focuses a new window otherwise than openbox does.
        "fluxbox": ["fluxbox"],
    }

    def __init__(self, trayer=False, window_manager="openbox", screen=SCREEN, accessibility=False):
        self.trayer = trayer
        self.window_manager = window_manager
        self.accessibility = accessibility
        self.screen = screen
        self.tavro = os.environ.get("TAVRO_BIN", "tavro")
        self.source_dir = os.environ.get("TAVRO_SOURCE_DIR", ".")
        self._procs = []
        self.dir = None
        self.env = None

    # ---- lifecycle

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="tavro-desktop-")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "WAYLAND_", "XDG_", "WEBKIT_INSPECTOR"))}
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "run")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "TAVRO_CONFIG": os.path.join(self.dir, "config.json"),
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
        })
        env.pop("SSH_AUTH_SOCK", None)
        self.env = env
        self._start_xvfb()
        self._start_dbus()
        if self.accessibility:
            self._start_accessibility_bus()
        if self.window_manager:
            self._start_window_manager()
        if self.trayer:
            self.start_trayer()

    def stop(self):
        for proc in reversed(self._procs):
            self._end(proc)
        self._procs = []
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    @staticmethod
    def _end(proc, timeout=5):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    # ---- the pieces

    def _start_xvfb(self):
        rfd, wfd = os.pipe()
        try:
            proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(wfd), "-nolisten", "tcp", "-noreset",
                 "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24"],
                pass_fds=(wfd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(wfd)
            wfd = None
            self._procs.append(proc)
            self.xvfb = proc
            number = self._read_display(rfd, time.monotonic() + 20)
        finally:
            if wfd is not None:
                os.close(wfd)
            os.close(rfd)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    @staticmethod
    def _read_display(rfd, deadline):
        # A bare read would wait for ever on an Xvfb that hangs before it
        # writes the number.
        number = b""
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([rfd], [], [], left)[0]:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(rfd, 32)
            if not chunk:
                raise RuntimeError("Xvfb ended at start")
            number += chunk
        return number

    def _start_dbus(self):
        bus_dir = os.path.join(self.dir, "bus")
        os.makedirs(bus_dir)
        proc = bus_daemon(os.path.join(self.dir, "session.conf"), "unix:dir=" + bus_dir, self.env)
        self._procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus_address = address

    def _start_accessibility_bus(self):
        # What the session bus of a desktop activates for the first program
        # that asks for org.a11y.Bus; this bus activates nothing.
        self.spawn(["/usr/libexec/at-spi-bus-launcher"], quiet=True)
        self.wait_for(lambda: self._bus_name_owned("org.a11y.Bus"), what="the accessibility bus")

    def _bus_name_owned(self, name):
        reply = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                         check=False)
        return reply.stdout.split()[-1:] == ["true"]

    def _start_window_manager(self):
        name = "openbox" if self.window_manager is True else self.window_manager
        proc = self.spawn(self.WINDOW_MANAGERS[name], quiet=True)
        self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop_root(), what=name)
        return proc

    def start_trayer(self):
        """An XEmbed tray at the bottom edge; returns its process."""
        proc = self.spawn(["trayer", "--edge", "bottom", "--align", "right", "--SetPartialStrut", "true",
                           "--SetDockType", "true", "--widthtype", "pixel", "--width", "200",
                           "--heighttype", "pixel", "--height", "24", "--transparent", "false",
                           "--tint", "0x202020"], quiet=True)
        self.wait_for(lambda: self._selection_owned("_NET_SYSTEM_TRAY_S0"), what="trayer")
        self.trayer_proc = proc
        return proc

    @contextlib.contextmanager
    def x_server_held(self):
        """The X server stopped for the block: every client that waits for
        one of its replies waits until the block ends, however fast it is."""
        os.kill(self.xvfb.pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(self.xvfb.pid, signal.SIGCONT)

    # ---- helpers

    def spawn(self, argv, env=None, quiet=False, **kwargs):
        """A process on this desktop, ended (with its process group) at stop.
        env changes the desktop's environment; a change to None removes a variable."""
        full_env = merged_env(self.env, env)
        out = subprocess.DEVNULL if quiet else kwargs.pop("stdout", None)
        err = subprocess.DEVNULL if quiet else kwargs.pop("stderr", None)
        proc = subprocess.Popen(argv, env=full_env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True, **kwargs)
        self._procs.append(proc)
        return proc

    def end(self, proc, timeout=5):
        """Ends a process started by spawn before the desktop stops."""
        self._end(proc, timeout)

    def run(self, argv, check=True, timeout=30, **kwargs):
        return subprocess.run(argv, env=self.env, check=check, timeout=timeout, capture_output=True,
                              text=True, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool", *args]).stdout

    def xprop_root(self):
        return self.run(["xprop", "-root"], check=False).stdout

    def xprop(self, window, *names):
        return self.run(["xprop", "-id", str(window), *names], check=False).stdout

    def type_keys(self, *keys, text=None):
        """Real X key events into whatever has the keyboard: the named keys,
        or the text typed."""
        if text is not None:
            self.xdotool("type", "--delay", "20", text)
        for key in keys:
            self.xdotool("key", key)

    def clipboard(self):
        """The CLIPBOARD selection's text ("" when nobody owns it)."""
        return self.run(["xclip", "-o", "-selection", "clipboard"], check=False).stdout

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])
        return path

    def _selection_owned(self, atom):
        probe = self.run(["python3", "-c", _SELECTION_PROBE, atom], check=False)
        return probe.stdout.strip() == "yes"

    @staticmethod
    def wait_for(predicate, timeout=20, interval=0.05, what="condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(interval)
        raise TimeoutError(f"waited {timeout} s for {what}")


class InputFocus:
    """Which window the X server sends key events to, read over a connection
    of the test's own: a tool started per look would cost milliseconds, and a
    test that types the moment the window has the keyboard must see it at
    once."""

    def __init__(self, display):
        import ctypes.util
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int)]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes while it is looked at is an answer, not an error
        # that ends the test process.
        self._ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._ignore)
        self._x = x
        self._display = x.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError("cannot open " + display)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    def _parent(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.c_void_p(), ctypes.c_uint()
        if not self._x.XQueryTree(self._display, window, ctypes.byref(root), ctypes.byref(parent),
                                  ctypes.byref(children), ctypes.byref(count)):
            return None
        if children.value:
            self._x.XFree(children)
        return None if parent.value in (0, root.value) else parent.value

    def within(self, window):
        """Whether keys go to window or to a window inside it (GTK takes the
        keyboard with a small window of its own inside its toplevel)."""
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        self._x.XGetInputFocus(self._display, ctypes.byref(focus), ctypes.byref(revert))
        w = focus.value
        while w is not None and w > 1:  # 0: none, 1: PointerRoot
            if w == window:
                return True
            w = self._parent(w)
        return False

    def wait_within(self, window, timeout=60):
        """Returns as soon as keys go to window, looking every 2 ms."""
        deadline = time.monotonic() + timeout
        while not self.within(window):
            if time.monotonic() > deadline:
                raise TimeoutError(f"waited {timeout} s for the keyboard in window {window}")
            time.sleep(0.002)


# Whether an X selection has an owner (python3-gi's Gdk is not needed for this).
_SELECTION_PROBE = r"""
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
print("yes" if d and x.XGetSelectionOwner(d, x.XInternAtom(d, sys.argv[1].encode(), 0)) else "no")
"""


# ---- the tray application on a desktop

def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on just now."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port, timeout=0.2):
    """Whether something accepts connections on 127.0.0.1:port."""
    import socket
    with socket.socket() as s:
        s.settimeout(timeout)
        return s.connect_ex(("127.0.0.1", port)) == 0


def process_name(pid):
    """The process's command name as the kernel keeps it (15 bytes), or "" when it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def process_tree(pid):
    """pid and every process below it, as /proc shows them just now."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # The name may hold spaces and parentheses; the fields
                    # after the last ")" do not.
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def merged_env(base, changes):
    """base with changes applied; a change to None removes the variable."""
    env = dict(base)
    for name, value in (changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def module_desktop(**kwargs):
    """A Desktop for the calling test module, from setUpModule: stopped after
    the module's other cleanups even when set-up fails part way."""
    return unittest.enterModuleContext(Desktop(**kwargs))


class TavroApp:
    """The tray application started on a Desktop, seen from outside.

    With webdriver=True (builds configured with TAVRO_AUTOMATION only) the
    application serves WebKit's remote inspector on a free port and a
    WebKitWebDriver attached to it gives a Selenium session on the window's own
    page, self.driver:

        with Desktop(trayer=True) as d:
            app = TavroApp(d, webdriver=True)
            app.driver.execute_script("return document.title")
            app.stop()
    """

    def __init__(self, desktop, args=(), env=None, webdriver=False):
        self.desktop = desktop
        self.driver = None
        self._driver_proc = None
        extra = dict(env or {})
        self._inspector_port = None
        if webdriver:
            self._inspector_port = free_port()
            extra["TAVRO_WEBDRIVER_ADDRESS"] = f"127.0.0.1:{self._inspector_port}"
        # Files, not pipes: nobody reads while it runs, and a full pipe would
        # block the application.
        fd, self._err_path = tempfile.mkstemp(prefix="tavro-stderr-", dir=desktop.dir)
        with os.fdopen(fd, "wb") as err:
            self.proc = desktop.spawn([desktop.tavro, *args], env=extra, stdout=err, stderr=err)
        self.pid = self.proc.pid
        if webdriver:
            try:
                self._attach_webdriver()
            except BaseException:
                # Nobody holds this object to stop it, and a live instance
                # would take over every later start on this desktop.
                self._end_processes()
                raise

    # ---- the page, through WebDriver

    def _attach_webdriver(self):
        from selenium import webdriver
        self.desktop.wait_for(lambda: self._alive() and port_open(self._inspector_port),
                              what="the application's inspector server")
        port = free_port()
        self._driver_proc = self.desktop.spawn(
            ["WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{self._inspector_port}"], quiet=True)
        self.desktop.wait_for(lambda: port_open(port), what="WebKitWebDriver")
        import warnings
        options = webdriver.WebKitGTKOptions()
        options.set_capability("browserName", "Tavro")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # Selenium's own "platform" default
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        self.desktop.wait_for(lambda: self.driver.execute_script("return document.readyState") == "complete",
                              what="the page")

    def reattach_webdriver(self):
        """A new session on the page: WebDriver ends its session when the
        page's web process dies."""
        try:
            self.driver.quit()
        except Exception:
            pass
        self.desktop.end(self._driver_proc)
        self._attach_webdriver()

    def call(self, script, *args):
        """Runs an async script in the page; it ends by calling done(value)."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];\n" + script, *args)

    def invoke(self, cmd, args=None):
        """__TAVRO__.invoke from the page: ("ok", value) or ("error", text, its JS type)."""
        return self.call("window.__TAVRO__.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1])"
                         ".then(v => done(['ok', v]), e => done(['error', e, typeof e]));", cmd, args)

    def record_events(self, names=("tavro-open", "tavro-new", "tavro-settings")):
        """Listens in the page; events() returns what arrived since, in order."""
        return self.call("window.__seen = window.__seen || [];"
                         "Promise.all(arguments[0].map(n => window.__TAVRO__.listen(n, p => __seen.push([n, p]))))"
                         ".then(() => done('ok'), e => done(String(e)));", list(names))

    def events(self):
        return [tuple(e) for e in self.driver.execute_script("return window.__seen || []")]

    def wait_events(self, count, timeout=10):
        return self.desktop.wait_for(lambda: len(self.events()) >= count and self.events(), timeout=timeout,
                                     what=f"{count} page events")

    def page(self, expr, *args):
        """The value of a JavaScript expression in the page."""
        return self.driver.execute_script("return (" + expr + ");", *args)

    def web_processes(self):
        """The pids of the application's WebKit web processes."""
        return [p for p in process_tree(self.pid) if process_name(p) == "WebKitWebProces"]

    def kill_web_processes(self):
        """Kills the application's web processes (it must have one); their pids."""
        dead = self.web_processes()
        if not dead:
            raise AssertionError("the application has no web process to kill")
        for pid in dead:
            os.kill(pid, signal.SIGKILL)
        return dead

    def replace_web_processes(self):
        """Kills the web processes and attaches WebDriver to the page of the
        one that takes their place."""
        dead = self.kill_web_processes()
        self.desktop.wait_for(lambda: [p for p in self.web_processes() if p not in dead], what="a new web process")
        self.reattach_webdriver()

    # ---- trace marks (started with TAVRO_TRACE set, in builds configured with TAVRO_AUTOMATION)

    def marks(self, mark):
        """How many times the application has given the mark so far."""
        return sum(1 for line in self.output().splitlines() if line.startswith(f"tavro-trace {mark} "))

    def wait_mark(self, mark, count=1, timeout=60):
        """Returns once the application has given the mark count times: the
        point after which what it did before the mark can be looked at, in
        place of a guess at how long that takes."""
        self.desktop.wait_for(lambda: self.marks(mark) >= count or not self._alive(), timeout=timeout,
                              what=f"the mark {mark} ({count})")
        if self.marks(mark) < count:
            raise AssertionError(f"the application ended before the mark {mark}:\n{self.output()[-4000:]}")

    # ---- windows, from outside

    def _alive(self):
        return self.proc.poll() is None

    def _windows(self):
        out = self.desktop.run(["xdotool", "search", "--pid", str(self.pid)], check=False).stdout
        return out.split()

    def main_window(self, timeout=20):
        """The window "main" (the application's normal-type toplevel)."""
        def find():
            for w in self._windows():
                if "_NET_WM_WINDOW_TYPE_NORMAL" in self.desktop.xprop(w, "_NET_WM_WINDOW_TYPE"):
                    return w
            return None
        return self.desktop.wait_for(find, timeout=timeout, what="the main window")

    def window_state(self):
        """Map state, the frame's position and size, the client size, _NET_WM_STATE."""
        w = self.main_window()
        info = self.desktop.run(["xwininfo", "-id", w], check=False).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        frame = self.desktop.xprop(w, "_NET_FRAME_EXTENTS")
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", frame)
        left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
        x, y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        width, height = field("Width"), field("Height")
        return {
            "mapped": "IsViewable" in info,
            "frame": (x - left, y - top, width + left + right, height + top + bottom),
            "client": (x, y, width, height),
            "extents": (left, right, top, bottom),
            "state": self.desktop.xprop(w, "_NET_WM_STATE"),
            "focused": self.desktop.run(["xdotool", "getactivewindow"], check=False).stdout.strip() == str(int(w)),
        }

    def wait_mapped(self, mapped=True, timeout=10):
        """The window's state once it is (un)mapped; a shown window also once the
        window manager has framed it and the frame has stopped moving, since
        openbox maps first and sets _NET_FRAME_EXTENTS and moves after."""
        last = None

        def settled():
            nonlocal last
            state = self.window_state()
            if state["mapped"] != mapped:
                last = None
                return False
            if not mapped:
                return state
            framed = state["extents"] != (0, 0, 0, 0)
            still = last is not None and last["frame"] == state["frame"]
            last = state
            return framed and still and state

        return self.desktop.wait_for(settled, timeout=timeout,
                                     what="the window " + ("shown" if mapped else "hidden"))

    def xembed_icon(self, timeout=20):
        """The tray icon's rectangle in trayer (x, y, width, height), root coordinates."""
        def find():
            tree = self.desktop.run(["xwininfo", "-root", "-tree"], check=False).stdout
            ours = set(int(w) for w in self._windows())
            inside, depth = False, 0
            for line in tree.splitlines():
                m = re.match(r"(\s*)(0x[0-9a-f]+) .*?(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
                if not m:
                    continue
                indent = len(m.group(1))
                if '("panel" "trayer")' in line:
                    inside, depth = True, indent
                    continue
                if inside and indent <= depth:
                    inside = False
                if inside and int(m.group(2), 16) in ours:
                    w, h, x, y = (int(m.group(i)) for i in (3, 4, 5, 6))
                    if w > 1 and h > 1:
                        return (x, y, w, h)
            return None
        return self.desktop.wait_for(find, timeout=timeout, what="the tray icon in trayer")

    # ---- ending

    def wait(self, timeout=20):
        """The exit code once the application ends on its own."""
        self.proc.wait(timeout)
        if self._driver_proc:
            self.desktop.end(self._driver_proc)
        self.check_sanitizers()
        return self.proc.returncode

    def output(self):
        """What the application wrote to its standard streams so far."""
        with open(self._err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        self._end_processes()
        self.check_sanitizers()

    def _end_processes(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
            self.driver = None
        if self._driver_proc:
            self.desktop.end(self._driver_proc)
        self.desktop.end(self.proc)

    def check_sanitizers(self):
        """Fails when a sanitizer reported on the application's error stream."""
        out = self.output()
        for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            if marker in out:
                raise AssertionError("sanitizer report from the application:\n" + out[-4000:])
