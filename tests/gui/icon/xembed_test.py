"""The icon in an XEmbed tray (trayer) on a private desktop: embedding and
tooltip, the events of each button with the icon's rectangle, the menu on
the right button only, and each menu row's id."""

import sys
import unittest

from desktop import Desktop, SCREEN
from icon_peers import (ROWS, TrayHost, click, icon_in_tray, move_pointer, open_menu, row_centre,
                        save_screenshot, visible_window, wait_icon_in_tray, wait_menu, wait_menu_closed)

HOST = sys.argv.pop(1)


class XEmbedTray(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(trayer=True))

    def start_host(self, env=None):
        host = TrayHost(self.desktop, HOST, env=env)
        self.addCleanup(self.assert_clean_end, host)
        host.expect_backend("xembed")
        return host, wait_icon_in_tray(self.desktop)

    def assert_clean_end(self, host):
        self.assertEqual(host.stop(), 0)
        self.assertEqual(host.out.seen[-1], "ended")
        self.desktop.wait_for(lambda: icon_in_tray(self.desktop) is None, what="the icon to leave the tray")

    def click_icon(self, icon, button):
        _, x, y, w, h = icon
        click(self.desktop, x + w // 2, y + h // 2, button)

    def test_icon_sits_in_trayer_at_the_tray_size(self):
        host, icon = self.start_host()
        _, x, y, w, h = icon
        self.assertTrue(16 <= w <= 32 and 16 <= h <= 32, icon)
        self.assertGreaterEqual(y, SCREEN[1] - 24)
        save_screenshot(self.desktop, "xembed-icon.png")
        # Resting the pointer on the icon shows its tooltip.
        move_pointer(self.desktop, x + w // 2, y + h // 2)
        self.desktop.wait_for(lambda: visible_window(self.desktop, host.pid, "TOOLTIP"), what="the tooltip")
        save_screenshot(self.desktop, "xembed-tooltip.png")

    def test_each_button_gives_press_and_release_with_the_icon_rectangle(self):
        # (xdotool button, delivered button, whether the menu opens)
        cases = [("1", "left", False), ("2", "middle", False), ("3", "right", True)]
        host, icon = self.start_host()
        _, x, y, w, h = icon
        for xbutton, button, opens_menu in cases:
            with self.subTest(button=button):
                self.click_icon(icon, xbutton)
                down = host.expect_icon("click", button, "down")
                up = host.expect_icon("click", button, "up")
                for event in (down, up):
                    self.assertEqual((event.x, event.y, event.width, event.height), (x, y, w, h))
                    self.assertTrue(0 <= event.x and event.x + event.width <= SCREEN[0], event)
                    self.assertTrue(0 <= event.y and event.y + event.height <= SCREEN[1], event)
                if opens_menu:
                    wait_menu(self.desktop, host.pid)
                    self.desktop.xdotool("key", "Escape")
                    wait_menu_closed(self.desktop, host.pid)
                else:
                    self.assertIsNone(open_menu(self.desktop, host.pid))

    def test_right_click_opens_the_menu_and_sends_no_left_release(self):
        host, icon = self.start_host()
        self.click_icon(icon, "3")
        menu = wait_menu(self.desktop, host.pid)
        save_screenshot(self.desktop, "xembed-menu.png")
        events = host.events()
        self.assertFalse([e for e in events if e.button == "left"], events)
        # Four plain rows stacked above the icon, at the bottom of the screen.
        self.assertLess(menu[1] + menu[3], icon[2] + 1)
        self.desktop.xdotool("key", "Escape")
        wait_menu_closed(self.desktop, host.pid)

    def test_each_row_delivers_its_id(self):
        host, icon = self.start_host()
        for index, (item, label) in enumerate(ROWS):
            with self.subTest(item=item):
                self.click_icon(icon, "3")
                menu = wait_menu(self.desktop, host.pid)
                click(self.desktop, *row_centre(menu, index))
                host.expect_menu(item)
                wait_menu_closed(self.desktop, host.pid)
                self.assertEqual([l for l in host.out.seen if l.startswith("menu ")][-1], f"menu {item}")

    def test_double_click_is_delivered(self):
        host, icon = self.start_host()
        _, x, y, w, h = icon
        move_pointer(self.desktop, x + w // 2, y + h // 2)
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "50", "1")
        double = host.expect_icon("double_click", "left", "down")
        self.assertEqual((double.width, double.height), (w, h))
        self.assertIsNone(open_menu(self.desktop, host.pid))

    def test_rectangle_is_in_physical_pixels_at_scale_two(self):
        host, icon = self.start_host(env={"GDK_SCALE": "2"})
        _, x, y, w, h = icon
        self.click_icon(icon, "1")
        up = host.expect_icon("click", "left", "up")
        # GDK rounds to whole logical pixels: at most one physical pixel off.
        for got, want in zip((up.x, up.y, up.width, up.height), (x, y, w, h)):
            self.assertLessEqual(abs(got - want), 1, (up, icon))

    def test_icon_ended_from_the_handler_of_each_event(self):
        # The shell may end the icon from within a handler (its quit row does).
        for drop_on, button, row in [("press", "1", None), ("release", "3", None), ("menu", "3", 3)]:
            with self.subTest(drop_on=drop_on):
                host = TrayHost(self.desktop, HOST, args=["--drop-on", drop_on])
                with host:
                    host.expect_backend("xembed")
                    icon = wait_icon_in_tray(self.desktop)
                    self.click_icon(icon, button)
                    if row is not None:
                        menu = wait_menu(self.desktop, host.pid)
                        click(self.desktop, *row_centre(menu, row))
                    host.out.expect(lambda l: l == "dropped", what="dropped")
                    self.desktop.wait_for(lambda: icon_in_tray(self.desktop) is None,
                                          what="the icon to leave the tray")
                    self.assertIsNone(open_menu(self.desktop, host.pid))
                self.assertEqual(host.proc.returncode, 0)
                self.assertEqual(host.out.seen[-1], "ended")

    def test_without_a_display_the_icon_is_an_error(self):
        host = TrayHost(self.desktop, HOST, env={"DISPLAY": None})
        line = host.out.expect(lambda l: l.startswith("error "), what="an error")
        self.assertEqual(line, "error Het systeemvakpictogram kon niet worden gemaakt: geen beeldscherm")
        self.assertEqual(host.stop(), 1)


if __name__ == "__main__":
    unittest.main()
