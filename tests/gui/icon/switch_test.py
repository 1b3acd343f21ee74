"""Choosing and switching the back end on a desktop with an XEmbed tray
(trayer): SNI while a StatusNotifierWatcher is on the session bus, XEmbed
otherwise, and the icon moving when the watcher comes or goes."""

import sys
import unittest

from desktop import Desktop
from icon_peers import SniWatcher, TrayHost, icon_in_tray, save_screenshot, wait_icon_in_tray

HOST = sys.argv.pop(1)


class BackendSwitch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(trayer=True))

    def start_host(self, env=None):
        host = TrayHost(self.desktop, HOST, env=env)
        self.addCleanup(self.assert_clean_end, host)
        return host

    def start_watcher(self, reject=False):
        watcher = SniWatcher(self.desktop, reject=reject)
        self.addCleanup(watcher.stop)
        return watcher

    def assert_clean_end(self, host):
        self.assertEqual(host.stop(), 0)
        self.assertEqual(host.out.seen[-1], "ended")

    def assert_in_tray(self):
        wait_icon_in_tray(self.desktop)

    def assert_not_in_tray(self):
        self.desktop.wait_for(lambda: icon_in_tray(self.desktop) is None, what="the icon out of trayer")

    def assert_item_answers(self, watcher, host):
        watcher.call("item", "Activate", "ii", [3, 4])
        event = host.expect_icon("click", "left", "up")
        self.assertEqual((event.x, event.y, event.width, event.height), (3, 4, 0, 0))

    def test_icon_follows_the_watcher_as_it_comes_and_goes(self):
        host = self.start_host()
        host.expect_backend("xembed")
        self.assert_in_tray()
        save_screenshot(self.desktop, "switch-xembed.png")
        names = []
        for round_ in range(2):
            with self.subTest(round=round_):
                watcher = self.start_watcher()
                host.expect_backend("sni")
                names.append(watcher.expect_event("registered")["bus_name"])
                self.assert_not_in_tray()
                self.assert_item_answers(watcher, host)
                watcher.kill()
                host.expect_backend("xembed")
                self.assert_in_tray()
        # Each watcher got an item of its own.
        self.assertEqual(len(set(names)), 2, names)

    def test_starts_as_sni_with_a_watcher_and_moves_to_the_tray_when_it_ends(self):
        watcher = self.start_watcher()
        host = self.start_host()
        host.expect_backend("sni")
        watcher.expect_event("registered")
        self.assertIsNone(icon_in_tray(self.desktop))
        watcher.stop()  # an orderly end: the name is released, not lost
        host.expect_backend("xembed")
        self.assert_in_tray()

    def test_refused_registration_falls_back_to_the_tray(self):
        self.start_watcher(reject=True)
        host = self.start_host()
        host.expect_backend("sni")
        host.expect_backend("xembed")
        self.assert_in_tray()

    def test_without_a_session_bus_the_icon_is_in_the_tray(self):
        host = self.start_host(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        host.expect_backend("xembed")
        self.assert_in_tray()


if __name__ == "__main__":
    unittest.main()
