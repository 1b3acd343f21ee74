"""The tray application with an XEmbed tray (trayer): the icon, clicks on it,
its menu, the window's close request, and what the page hears of each."""

import re
import unittest

from desktop import TavroApp, module_desktop
from icon_peers import click, row_centre, wait_menu, wait_menu_closed
from window_checks import expected_frame, keeps_its_promises, work_area

desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop(trayer=True)


class XEmbedTray(unittest.TestCase):
    def setUp(self):
        self.app = TavroApp(desktop, webdriver=True, env={"TAVRO_TRACE": "1"})
        self.addCleanup(self.app.stop)
        self.icon = self.app.xembed_icon()
        self.assertEqual(self.app.record_events(), "ok")

    def click_icon(self, button="1"):
        x, y, w, h = self.icon
        desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        desktop.xdotool("click", button)

    def open_menu(self):
        self.click_icon("3")
        return wait_menu(desktop, self.app.pid)

    def choose_row(self, row):
        menu = self.open_menu()
        click(desktop, *row_centre(menu, row))
        wait_menu_closed(desktop, self.app.pid)

    def test_starts_as_an_icon_only(self):
        state = self.app.window_state()
        self.assertFalse(state["mapped"])
        self.assertEqual(state["client"][2:], (440, 540))
        self.assertEqual(self.app.events(), [])
        window = self.app.main_window()
        self.assertIn('"Tavro"', desktop.xprop(window, "WM_NAME"))
        # The application's icon is the window's icon too.
        self.assertRegex(desktop.xprop(window, "_NET_WM_ICON"), r"_NET_WM_ICON\(CARDINAL\) =")

    def test_a_tray_that_takes_the_icon_hears_no_complaint(self):
        self.app.wait_mark("tray-host-checked")
        self.assertNotIn("systeemvak", self.app.output())

    def test_left_click_shows_the_window_above_the_icon_and_a_second_hides_it(self):
        self.click_icon()
        state = self.app.wait_mapped()
        self.assertTrue(desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus"))
        desktop.wait_for(lambda: keeps_its_promises(self.app.window_state()), timeout=5,
                         what="above, out of taskbar and pager")
        outer = state["frame"][2:]
        self.assertEqual(state["frame"][:2], expected_frame(work_area(desktop), outer, icon=self.icon))
        self.assertLess(state["frame"][1] + outer[1], self.icon[1], "above the icon")
        self.assertEqual(self.app.wait_events(1), [("tavro-open", None)])

        self.click_icon()
        self.app.wait_mapped(False)

        # Shown again: the page hears of it after anything the hiding told it.
        self.click_icon()
        again = self.app.wait_mapped()
        self.assertEqual(again["frame"], state["frame"])
        self.assertEqual(self.app.wait_events(2), [("tavro-open", None)] * 2, "hiding tells the page nothing")

    def test_a_press_alone_does_nothing_and_the_release_toggles(self):
        x, y, w, h = self.icon
        desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        handled = self.app.marks("icon-event-handled")
        desktop.xdotool("mousedown", "1")
        self.app.wait_mark("icon-event-handled", handled + 1)
        self.assertFalse(self.app.window_state()["mapped"])
        self.assertEqual(self.app.events(), [])
        desktop.xdotool("mouseup", "1")
        self.app.wait_mapped()

    def test_right_click_opens_the_menu_and_leaves_the_window_alone(self):
        handled = self.app.marks("icon-event-handled")
        self.open_menu()
        self.app.wait_mark("icon-event-handled", handled + 2)  # the press and the release
        self.assertFalse(self.app.window_state()["mapped"])
        desktop.xdotool("key", "Escape")
        wait_menu_closed(desktop, self.app.pid)
        self.assertFalse(self.app.window_state()["mapped"])
        self.assertEqual(self.app.events(), [])

    def test_menu_rows_show_the_window_at_the_cursor_with_their_event(self):
        area = work_area(desktop)
        seen = []
        for row, event in ((0, "tavro-open"), (1, "tavro-new"), (2, "tavro-settings")):
            self.choose_row(row)
            state = self.app.wait_mapped()
            seen.append((event, None))
            self.assertEqual(self.app.wait_events(len(seen)), seen)
            where = desktop.xdotool("getmouselocation", "--shell")
            cursor = tuple(int(v) for v in re.findall(r"^[XY]=(\d+)$", where, re.M))
            self.assertEqual(state["frame"][:2], expected_frame(area, state["frame"][2:], cursor=cursor))
            self.click_icon()  # visible and focused: hides
            self.app.wait_mapped(False)

    def test_menu_quit_ends_the_application_with_0(self):
        self.choose_row(3)
        self.assertEqual(self.app.wait(), 0)

    def test_the_close_request_hides_and_the_icon_stays(self):
        self.click_icon()
        self.app.wait_mapped()
        desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
        desktop.xdotool("key", "alt+F4")
        self.app.wait_mapped(False)
        # Still there when the icon is clicked again, long after the request.
        self.assertEqual(self.app.xembed_icon(), self.icon)
        self.click_icon()
        self.app.wait_mapped()
        self.assertIsNone(self.app.proc.poll())

    def test_a_click_restores_a_minimised_window_in_its_place(self):
        self.click_icon()
        shown = self.app.wait_mapped()
        desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
        desktop.xdotool("windowminimize", self.app.main_window())
        self.app.wait_mapped(False)
        self.click_icon()
        again = self.app.wait_mapped()
        desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
        self.assertEqual(again["frame"], shown["frame"])
        self.assertEqual(self.app.wait_events(2), [("tavro-open", None)] * 2)

    def test_a_click_while_another_window_has_the_focus_focuses_without_moving(self):
        self.click_icon()
        shown = self.app.wait_mapped()
        other = desktop.spawn(["xmessage", "-geometry", "+40+40", "elders"], quiet=True)
        desktop.wait_for(lambda: not self.app.window_state()["focused"], what="the other window focused")
        self.click_icon()
        desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus back")
        self.assertEqual(self.app.window_state()["frame"], shown["frame"])
        self.assertEqual(self.app.wait_events(2), [("tavro-open", None)] * 2)
        desktop.end(other)


if __name__ == "__main__":
    unittest.main(verbosity=2)
