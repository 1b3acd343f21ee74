"""A clean start prints nothing: the tray application on a private desktop,
in an XEmbed tray (trayer) and beside a StatusNotifierWatcher double, writes
nothing to its error stream from its start to its window shown from the icon
and hidden again, apart from the start-up marks that the test waits on.

The desktop runs the accessibility bus, as every desktop session does (its
bus starts it for the first program that asks). Without one, WebKit 2.50
still gives its sandboxed web process the address of an accessibility proxy
that it never starts, and the web process warns that it cannot connect.

In sanitizer builds the runtime writes lines of its own, each beginning
"==PID==" (its reports, checked by TavroApp.check_sanitizers, and notes such
as those on stack switching); those are left out, everything else must still
be absent."""

import re
import unittest

from desktop import TavroApp, module_desktop
from icon_peers import SniWatcher

TRACE_LINE = re.compile(r"tavro-trace \S+ \d+$")
SANITIZER_LINE = re.compile(r"==\d+==")
ACTIVATE_AT = (640, 300)

desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop(trayer=True, accessibility=True)


class CleanStart(unittest.TestCase):
    def start(self):
        app = TavroApp(desktop, env={"TAVRO_TRACE": "1"})
        self.addCleanup(app.stop)
        desktop.wait_for(lambda: self.marked(app, "page-loaded"), what="the page loaded")
        return app

    @staticmethod
    def marked(app, mark):
        return any(line.startswith(f"tavro-trace {mark} ") for line in app.output().splitlines())

    def shown_and_hidden(self, app, toggle):
        """The window shown and focused, then hidden, by the same gesture. The
        application has then handled every event that came before it."""
        toggle()
        app.wait_mapped(True)
        desktop.wait_for(lambda: app.window_state()["focused"], what="the window focused")
        toggle()
        app.wait_mapped(False)

    def assert_silent(self, app):
        unexpected = [line for line in app.output().splitlines()
                      if not TRACE_LINE.match(line) and not SANITIZER_LINE.match(line)]
        self.assertEqual(unexpected, [], app.output())

    def test_in_an_xembed_tray(self):
        app = self.start()
        x, y, width, height = app.xembed_icon()
        point = (str(x + width // 2), str(y + height // 2))
        self.shown_and_hidden(app, lambda: desktop.xdotool("mousemove", *point, "click", "1"))
        self.assert_silent(app)

    def test_as_a_status_notifier_item(self):
        watcher = SniWatcher(desktop)
        self.addCleanup(watcher.stop)
        app = self.start()
        watcher.expect_event("registered")
        desktop.xdotool("mousemove", *map(str, ACTIVATE_AT))
        self.shown_and_hidden(app, lambda: watcher.call("item", "Activate", "ii", list(ACTIVATE_AT)))
        self.assert_silent(app)


if __name__ == "__main__":
    unittest.main(verbosity=2)
