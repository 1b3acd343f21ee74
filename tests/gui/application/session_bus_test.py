"""A session bus that takes the connection and never answers: a stopped bus
daemon, or a socket that nobody serves. The tray application gives it up
after a few seconds and goes on without a bus, as for an unreachable one:
one line on its error stream, its own XEmbed icon and window, and no
single instance, at a first start and at a second one beside it."""

import os
import signal
import socket
import tempfile
import unittest

from desktop import TavroApp, bus_daemon, module_desktop

SILENT_NAMED = ("tavro: de sessiebus uit DBUS_SESSION_BUS_ADDRESS antwoordt niet binnen 3 s; "
                "Tavro gaat verder zonder sessiebus\n")
SILENT_FOUND = "tavro: de sessiebus antwoordt niet binnen 3 s; Tavro gaat verder zonder sessiebus\n"
# The outer bound of the wait for the window: the bus's three seconds and a
# start-up, with room for a slow machine.
WINDOW_WITHIN_S = 10

desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop(trayer=True)


def start_daemon(test, path):
    """A dbus-daemon of the test's own listening at path: (process, address)."""
    daemon = bus_daemon(path + ".conf", "unix:path=" + path)
    test.addCleanup(daemon.wait)
    test.addCleanup(daemon.kill)
    test.addCleanup(daemon.stdout.close)
    test.assertTrue(daemon.stdout.readline(), "dbus-daemon did not start")
    return daemon, "unix:path=" + path


class SilentSessionBus(unittest.TestCase):

    def folder(self):
        """A runtime folder of its own (0700, as a session's is)."""
        return tempfile.mkdtemp(dir=desktop.dir)

    def stopped_daemon(self, path):
        """A dbus-daemon listening at path, stopped once it is up."""
        daemon, address = start_daemon(self, path)
        os.kill(daemon.pid, signal.SIGSTOP)
        return address

    def unserved_socket(self, path):
        """A socket that takes connections (into its backlog) and never reads them."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(path)
        listener.listen(16)
        return "unix:path=" + path

    def cases(self):
        """(what, the environment of the starts, the line they say)."""
        run = self.folder()
        yield "a stopped daemon", {"DBUS_SESSION_BUS_ADDRESS": self.stopped_daemon(run + "/stopped")}, SILENT_NAMED
        yield "a socket nobody serves", {"DBUS_SESSION_BUS_ADDRESS": self.unserved_socket(run + "/unserved")}, \
            SILENT_NAMED
        # A systemd session: the address names the runtime folder's bus, where
        # GLib would look without it too.
        run = self.folder()
        address = self.stopped_daemon(run + "/bus")
        yield "a stopped daemon at the runtime folder's bus", \
            {"DBUS_SESSION_BUS_ADDRESS": address, "XDG_RUNTIME_DIR": run}, SILENT_NAMED
        run = self.folder()
        self.stopped_daemon(run + "/bus")
        yield "the runtime folder's bus alone, stopped", \
            {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": run}, SILENT_FOUND

    def start(self, env):
        app = TavroApp(desktop, args=["--show"], env=env)
        self.addCleanup(app.stop)
        try:
            app.main_window(timeout=WINDOW_WITHIN_S)
        except TimeoutError:
            self.fail(f"no window within {WINDOW_WITHIN_S} s; exit {app.proc.poll()}; stderr: {app.output()!r}")
        app.wait_mapped()
        return app

    def test_each_start_goes_on_without_the_bus_and_says_so(self):
        for what, env, line in self.cases():
            with self.subTest(what):
                first = self.start(env)
                first.xembed_icon()
                # No single instance: a second start does not hand over to
                # the first but comes up beside it, icon and window.
                second = self.start(env)
                second.xembed_icon()
                for app in (first, second):
                    self.assertIsNone(app.proc.poll(), app.output())
                    self.assertEqual(app.output().count(line), 1, app.output())
                    self.assertNotIn("niet bereikbaar", app.output())
                first.stop()
                second.stop()


class LostSessionBus(unittest.TestCase):
    def test_a_bus_that_goes_away_ends_the_application(self):
        # As GLib's session bus connection does (the session is over): the
        # connection made at start-up reports its end on the main loop.
        daemon, address = start_daemon(self, tempfile.mkdtemp(dir=desktop.dir) + "/bus")
        app = TavroApp(desktop, env={"DBUS_SESSION_BUS_ADDRESS": address})
        self.addCleanup(app.stop)
        app.xembed_icon()
        daemon.kill()
        self.assertEqual(app.wait(), -signal.SIGTERM, app.output())


if __name__ == "__main__":
    unittest.main(verbosity=2)
