"""Placement on a screen that GDK scales by 2: GDK speaks logical pixels,
the window manager and the placement physical ones. A unit mixed up at the
edge puts the window a factor 2 off."""

import unittest

from desktop import Desktop, TavroApp
from window_checks import expected_frame, work_area

SCREEN = (2560, 1600)


class ScaledScreen(unittest.TestCase):
    def test_show_at_the_cursor_in_physical_pixels(self):
        with Desktop(screen=SCREEN) as desktop:
            for cursor in ((1900, 1400), (300, 200)):
                with self.subTest(cursor=cursor):
                    desktop.xdotool("mousemove", *map(str, cursor))
                    app = TavroApp(desktop, args=["--show"], env={"GDK_SCALE": "2"})
                    try:
                        app.wait_mapped()
                        state = app.window_state()
                        self.assertEqual(state["client"][2:], (880, 1080))
                        # GDK moves in logical pixels: an odd physical place
                        # is one pixel off at this scale.
                        def near(s):
                            want = expected_frame(work_area(desktop), s["frame"][2:], cursor=cursor)
                            return all(abs(a - b) <= 1 for a, b in zip(s["frame"][:2], want))
                        desktop.wait_for(lambda: near(app.window_state()), timeout=5,
                                         what="the window at the cursor")
                    finally:
                        app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
