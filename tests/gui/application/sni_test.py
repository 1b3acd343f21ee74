"""The tray application with a StatusNotifierWatcher on the session bus (a
host double): registration, Activate, the dbusmenu rows, and the move to
the XEmbed tray when the watcher goes."""

import unittest

from desktop import TavroApp, module_desktop
from icon_peers import SniWatcher, open_menu, wait_icon_in_tray, wait_menu
from window_checks import expected_frame, work_area

desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop(trayer=True)


class SniTray(unittest.TestCase):
    def setUp(self):
        self.watcher = SniWatcher(desktop)
        self.addCleanup(self.watcher.stop)
        self.app = TavroApp(desktop, webdriver=True, env={"TAVRO_TRACE": "1"})
        self.addCleanup(self.app.stop)
        self.registration = self.watcher.expect_event("registered")
        self.assertEqual(self.app.record_events(), "ok")

    def activate_at(self, x, y):
        desktop.xdotool("mousemove", str(x), str(y))
        self.watcher.call("item", "Activate", "ii", [x, y])

    def test_the_item_registers_as_this_process(self):
        self.assertTrue(self.registration["bus_name"].startswith(f"org.kde.StatusNotifierItem-{self.app.pid}-"))
        props = self.watcher.properties("item")
        self.assertEqual((props["Id"], props["Title"]), ("tavro", "Tavro"))
        self.app.wait_mark("tray-host-checked")
        self.assertNotIn("systeemvak", self.app.output())

    def test_activate_toggles_the_window_at_the_cursor(self):
        self.activate_at(1000, 600)
        state = self.app.wait_mapped()
        desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
        self.assertEqual(state["frame"][:2], expected_frame(work_area(desktop), state["frame"][2:],
                                                            cursor=(1000, 600)))
        self.assertEqual(self.app.wait_events(1), [("tavro-open", None)])
        self.activate_at(1000, 600)
        self.app.wait_mapped(False)
        # Shown again: the page hears of it after anything the hiding told it.
        self.activate_at(1000, 600)
        self.app.wait_mapped()
        self.assertEqual(self.app.wait_events(2), [("tavro-open", None)] * 2, "hiding tells the page nothing")

    def test_each_menu_row_acts_as_the_menu_does(self):
        seen = []
        for row, event in ((1, "tavro-open"), (2, "tavro-new"), (3, "tavro-settings")):
            self.watcher.call("menu", "Event", "isvu", [row, "clicked", 0, 0])
            self.app.wait_mapped()
            seen.append((event, None))
            self.assertEqual(self.app.wait_events(len(seen)), seen)
            desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
            self.activate_at(640, 400)
            self.app.wait_mapped(False)
        self.watcher.call("menu", "Event", "isvu", [4, "clicked", 0, 0])
        self.assertEqual(self.app.wait(), 0)

    def test_the_context_menu_opens_and_leaves_the_window_alone(self):
        self.watcher.call("item", "ContextMenu", "ii", [1200, 780])
        wait_menu(desktop, self.app.pid)
        self.assertFalse(self.app.window_state()["mapped"])
        desktop.xdotool("key", "Escape")
        desktop.wait_for(lambda: open_menu(desktop, self.app.pid) is None, what="the menu closed")
        self.assertFalse(self.app.window_state()["mapped"])
        self.assertEqual(self.app.events(), [])

    def test_when_the_watcher_goes_the_icon_moves_to_the_tray(self):
        self.watcher.kill()
        _, x, y, w, h = wait_icon_in_tray(desktop)
        desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        desktop.xdotool("click", "1")
        state = self.app.wait_mapped()
        self.assertEqual(state["frame"][:2], expected_frame(work_area(desktop), state["frame"][2:],
                                                            icon=(x, y, w, h)))
        self.assertEqual(self.app.wait_events(1), [("tavro-open", None)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
