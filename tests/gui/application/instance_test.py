"""One instance per session: a second start hands over to the running one
and ends with 0; the running one shows its window at the cursor and tells
the page. And --show at the first start. After every kind of show the keys
a person types (real X key events) reach the page where it puts its focus,
also once its web process has died."""

import subprocess
import unittest

from application_case import VaultApplicationCase
from desktop import TavroApp, merged_env, module_desktop
from icon_peers import click
from window_checks import expected_frame, keeps_its_promises, work_area

PASSPHRASE = "zeven geiten"

desktop = None


def setUpModule():
    global desktop
    desktop = VaultApplicationCase.desktop = module_desktop(trayer=True)


class WithVault(VaultApplicationCase):
    """The test vault with the entries, for a plain and a protected key."""

    ENTRIES = [{"id": i, "name": name, "username": "", "url": "", "password": name.lower() + "-wachtwoord",
                "updated_at": ""} for i, name in enumerate(("Bank", "Webmail", "Bakker", "Wifi", "Winkel"), 1)]
    KEYS = {"plain": "", "protected": PASSPHRASE}

    def shown(self, app, focused_id):
        app.wait_mapped()
        desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
        desktop.wait_for(lambda: app.page("document.activeElement.id") == focused_id, what=focused_id + " focused")

    def search_and_copy(self, app, name):
        """Types a search and Enter, as a person does: the password on the clipboard."""
        desktop.type_keys(text=name)
        desktop.wait_for(lambda: app.page("document.getElementById('q').value") == name, timeout=5,
                         what=f"{name!r} in the search field")
        # The list may still be on its way (a protected key is opened first).
        desktop.wait_for(lambda: app.page("document.getElementById('results').textContent").startswith(name),
                         timeout=60, what=f"{name!r} listed")
        desktop.type_keys("Return")
        password = name.lower() + "-wachtwoord"
        desktop.wait_for(lambda: desktop.clipboard() == password, timeout=60, what="the password on the clipboard")

    def hide_with_escape(self, app):
        desktop.type_keys("Escape", "Escape")  # empties the search, then hides
        app.wait_mapped(False)


class Keyboard(WithVault):

    def test_show_at_the_first_start_then_a_second_start(self):
        app = self.start(self.plain, ["--show"])
        self.shown(app, "q")
        self.search_and_copy(app, "Bank")
        self.hide_with_escape(app)
        self.assertEqual(desktop.run([desktop.tavro], check=False).returncode, 0)
        self.shown(app, "q")
        self.search_and_copy(app, "Webmail")

    def test_show_at_the_first_start_with_a_protected_key_types_the_passphrase(self):
        app = self.start(self.protected, ["--show"])
        self.shown(app, "modal-input")
        desktop.type_keys("Return", text=PASSPHRASE)
        desktop.wait_for(lambda: app.page("document.getElementById('modal').hidden"), what="the dialog closed")
        self.shown(app, "q")
        self.search_and_copy(app, "Bakker")

    def test_the_tray_icon_and_each_menu_row(self):
        app = self.start(self.plain)
        x, y, w, h = app.xembed_icon()
        click(desktop, x + w // 2, y + h // 2)
        self.shown(app, "q")
        self.search_and_copy(app, "Wifi")
        self.hide_with_escape(app)

        self.choose(app, 0)  # Zoeken
        self.shown(app, "q")
        self.search_and_copy(app, "Winkel")
        self.hide_with_escape(app)
        self.choose(app, 1)  # Nieuw wachtwoord: the search field is empty, so the name
        self.shown(app, "c-name")
        desktop.type_keys(text="Nieuw")
        desktop.wait_for(lambda: app.page("document.getElementById('c-name').value") == "Nieuw", timeout=5,
                         what="the name typed")
        desktop.type_keys("Escape")  # closes the panel, the search field has the focus again
        self.shown(app, "q")
        self.hide_with_escape(app)
        self.choose(app, 2)  # Instellingen: Escape closes the panel
        desktop.wait_for(lambda: not app.page("document.getElementById('settings').hidden"), what="settings")
        desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
        desktop.type_keys("Escape")
        desktop.wait_for(lambda: app.page("document.getElementById('settings').hidden"), timeout=5,
                         what="the settings panel closed by Escape")
        # Afsluiten ends the process; the copied password goes with it, to no
        # clipboard manager and nowhere else.
        self.assertEqual(desktop.clipboard(), "winkel-wachtwoord")
        self.choose(app, 3)
        self.assertEqual(app.wait(), 0)
        self.assertEqual(desktop.clipboard(), "")


class DeadWebProcess(WithVault):
    """The web process killed: the page is loaded anew and keeps working; one
    that dies again at once leaves a notice with a button that tries again."""

    def kill_until_the_notice(self, app):
        """Kills the web process each time its page has loaded, until the
        page gives way to the notice: a page that dies again right after it
        was loaded anew. (Killed while it starts, WebKit's sandboxed process
        takes the application with it.)"""
        def loads():
            return app.output().count("tavro-trace page-loaded")

        while "tavro-trace page-given-up" not in app.output():
            loaded = loads()
            app.kill_web_processes()
            desktop.wait_for(lambda: loads() > loaded or "tavro-trace page-given-up" in app.output(),
                             timeout=60, what="the page loaded anew, or the notice in its place")

    def test_a_killed_web_process_is_replaced_and_the_window_works(self):
        app = self.start(self.plain)
        desktop.wait_for(lambda: app.page("document.readyState") == "complete", what="the page")
        app.replace_web_processes()
        self.assertEqual(desktop.run([desktop.tavro], check=False).returncode, 0)
        self.shown(app, "q")
        self.search_and_copy(app, "Bank")

    def test_a_page_that_dies_again_at_once_gives_way_to_a_notice_whose_button_loads_it(self):
        app = self.start(self.plain, env={"TAVRO_TRACE": "1"})
        self.assertEqual(desktop.run([desktop.tavro], check=False).returncode, 0)
        self.shown(app, "q")
        # No loop of reloads: a notice whose button has the keyboard.
        self.kill_until_the_notice(app)
        self.assertIsNone(app.proc.poll())
        desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
        # Hidden and shown again over the notice: no page will take the
        # show's event, and the keys typed then go to the button all the same.
        x, y, w, h = app.xembed_icon()
        click(desktop, x + w // 2, y + h // 2)
        app.wait_mapped(False)
        self.assertEqual(desktop.run([desktop.tavro], check=False).returncode, 0)
        app.wait_mapped()
        desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
        # Enter on the button loads the page once more.
        desktop.type_keys("Return")
        desktop.wait_for(lambda: app.web_processes(), what="a web process again")
        app.reattach_webdriver()
        self.shown(app, "q")
        self.search_and_copy(app, "Webmail")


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
