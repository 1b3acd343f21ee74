"""One instance per session: a second start hands over to the running one
and ends with 0; the running one shows its window at the cursor and tells
the page. And --show at the first start."""

import subprocess
import unittest

from desktop import TavroApp, merged_env, module_desktop
from shell_checks import expected_frame, keeps_its_promises, work_area

desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop(trayer=True)


class SecondStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = TavroApp(desktop, webdriver=True)
        cls.addClassCleanup(cls.app.stop)
        cls.app.xembed_icon()
        assert cls.app.record_events() == "ok"

    def hide(self):
        self.app.call("window.__TAVRO__.window('hide').then(done, done);")
        self.app.wait_mapped(False)

    def test_a_second_start_hands_over_and_the_window_comes_up_at_the_cursor(self):
        area = work_area(desktop)
        for args, cursor in (([], (300, 200)), (["--show"], (900, 600)), (["gui", "--show", "-x"], (640, 390))):
            with self.subTest(args=args):
                self.hide()
                before = len(self.app.events())
                desktop.xdotool("mousemove", *map(str, cursor))
                second = desktop.run([desktop.tavro, *args], check=False)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertEqual(second.stdout, "")
                state = self.app.wait_mapped()
                desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
                self.assertEqual(state["frame"][:2], expected_frame(area, state["frame"][2:], cursor=cursor))
                self.assertEqual(self.app.wait_events(before + 1)[before:], [("tavro-open", None)])

    def test_a_second_start_without_a_display_hands_over_all_the_same(self):
        # A shell without DISPLAY (or with a stale one) in the same session:
        # the running instance is found on the session bus, not the display.
        for display in (None, ":4711"):
            with self.subTest(display=display):
                self.hide()
                before = len(self.app.events())
                second = subprocess.run([desktop.tavro], env=merged_env(desktop.env, {"DISPLAY": display}),
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))
                self.app.wait_mapped()
                desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
                self.assertEqual(self.app.wait_events(before + 1)[before:], [("tavro-open", None)])

    def test_a_second_start_while_shown_keeps_the_place(self):
        self.hide()
        desktop.run([desktop.tavro], check=False)
        shown = self.app.wait_mapped()
        desktop.xdotool("mousemove", "10", "10")
        self.assertEqual(desktop.run([desktop.tavro], check=False).returncode, 0)
        desktop.wait_for(lambda: self.app.window_state()["focused"], what="focus")
        self.assertEqual(self.app.window_state()["frame"], shown["frame"])


class ShowAtStart(unittest.TestCase):
    def test_show_at_the_first_start_puts_the_window_at_the_cursor(self):
        cursor = (400, 300)
        desktop.xdotool("mousemove", *map(str, cursor))
        app = TavroApp(desktop, args=["--show"])
        try:
            app.wait_mapped()
            desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
            # The window manager applies states and moves as it maps; wait for them.
            desktop.wait_for(lambda: keeps_its_promises(app.window_state()), timeout=5,
                             what="above, out of taskbar and pager")
            at_cursor = lambda s: s["frame"][:2] == expected_frame(work_area(desktop), s["frame"][2:], cursor=cursor)
            desktop.wait_for(lambda: at_cursor(app.window_state()), timeout=5, what="the window at the cursor")
        finally:
            app.stop()

    def test_without_show_only_the_icon(self):
        app = TavroApp(desktop)
        try:
            app.xembed_icon()
            self.assertFalse(app.window_state()["mapped"])
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
