"""A private desktop for tests of the tray application.

Started in this order and stopped in reverse: Xvfb on a display it picks itself,
a private D-Bus session bus (no service directories, so nothing else is
activated on it), openbox (focus, keep-above, the work area), and optionally
trayer, an XEmbed tray panel at the bottom edge whose strut openbox turns into
the work area. Every child gets an environment of its own (HOME, XDG folders,
the settings file) inside one temporary folder, so a test never touches the
user's settings or desktop.

    with Desktop(trayer=True) as d:
        app = d.spawn([d.tavro])
        d.xdotool("mousemove", "100", "100")
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

SCREEN = (1280, 800)


class Desktop:
    def __init__(self, trayer=False, window_manager=True, screen=SCREEN):
        self.trayer = trayer
        self.window_manager = window_manager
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
        if self.window_manager:
            self._start_openbox()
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
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-nolisten", "tcp", "-noreset",
             "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24"],
            pass_fds=(wfd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(wfd)
        self._procs.append(proc)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(rfd, 32)
            if not chunk:
                raise RuntimeError("Xvfb ended at start")
            number += chunk
        os.close(rfd)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_dbus(self):
        bus_dir = os.path.join(self.dir, "bus")
        os.makedirs(bus_dir)
        config = os.path.join(self.dir, "session.conf")
        with open(config, "w") as f:
            f.write(DBUS_CONFIG.format(dir=bus_dir))
        proc = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=self.env, start_new_session=True)
        self._procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus_address = address

    def _start_openbox(self):
        proc = self.spawn(["openbox", "--sm-disable"], quiet=True)
        self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop_root(),
                      what="openbox")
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

    # ---- helpers

    def spawn(self, argv, env=None, quiet=False, **kwargs):
        """A process on this desktop, ended (with its process group) at stop."""
        full_env = dict(self.env)
        if env:
            full_env.update(env)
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
