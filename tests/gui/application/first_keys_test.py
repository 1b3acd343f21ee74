"""Keys typed the moment the window has the keyboard, as a person with a
hotkey types: at a first start with --show, at a second start right after the
page's web process was killed, and at a second start of an instance whose
search field still holds an earlier search. Every key must reach the search
field in order, so Enter copies the entry named by the whole text typed.

The vault holds, beside 500 others, an entry named after each ending of the
typed name (wertyuiopas, ertyuiopas, ... s), each with its own password: a
key lost from the front, or typed text replaced by the window's own doings,
copies another entry's password. Real X key events, no WebDriver: WebDriver
puts keys into the page itself and would not see who has the keyboard.

Each case runs under openbox and under fluxbox, which map and focus a new
window otherwise."""

import contextlib
import subprocess
import tempfile
import time
import unittest

from desktop import Desktop, InputFocus, TavroApp
from vault_peers import KeyFile, VaultServer, write_settings

WORD = "qwertyuiopas"
ROUNDS = 10
MARKER = "nog niets gekopieerd"


def password_of(name):
    return "pw-" + name


def vault_entries():
    names = [f"Item {i:03d}" for i in range(1, 501)] + [WORD[k:] for k in range(len(WORD))]
    return [{"id": i, "name": name, "username": "", "url": "", "password": password_of(name), "updated_at": ""}
            for i, name in enumerate(names, 1)]


class FirstKeys:
    """The cases; a subclass names the window manager."""

    window_manager = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(window_manager=cls.window_manager))
        cls.vault = VaultServer()
        cls.addClassCleanup(cls.vault.stop)
        key = KeyFile(tempfile.mkdtemp(dir=cls.desktop.dir), "plain")
        cls.vault.grant(key, vault_entries())
        write_settings(cls.desktop.env["TAVRO_CONFIG"], server_url=cls.vault.url, key_source="file",
                       key_path=key.path, agent_key="", clear_seconds=60)
        cls.focus = InputFocus(cls.desktop.display)
        cls.addClassCleanup(cls.focus.close)

    # ---- steps

    def start(self, args=()):
        app = TavroApp(self.desktop, args=args, env={"TAVRO_TRACE": "1"})
        self.addCleanup(app.stop)
        return app

    @contextlib.contextmanager
    def started(self, args=()):
        """An instance for one round, ended with it: a later start must not
        find it running."""
        app = self.start(args)
        try:
            yield app
        finally:
            app.stop()

    def mark_clipboard(self):
        """Something on the clipboard that no copy puts there."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=MARKER.encode(), env=self.desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=10)
        self.desktop.wait_for(lambda: self.desktop.clipboard() == MARKER, what="the marker on the clipboard")

    def type_at_once_and_copy(self, app, window):
        """Types the name and Enter as soon as the window has the keyboard;
        the password that lands on the clipboard."""
        self.focus.wait_within(int(window))
        self.desktop.xdotool("type", WORD)
        # Enter before the list has arrived does nothing; after it, Enter
        # copies the first row, which can only be an entry matching the
        # whole field. So Enter again until something is copied.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.desktop.xdotool("key", "Return")
            try:
                return self.desktop.wait_for(lambda: (c := self.desktop.clipboard()) != MARKER and c,
                                             timeout=0.5, interval=0.05, what="a copy")
            except TimeoutError:
                continue
        self.fail(f"nothing was copied; the application said:\n{app.output()}")

    def page_loaded(self, app):
        self.desktop.wait_for(lambda: "tavro-trace page-loaded" in app.output(), timeout=60,
                              what="the page loaded")

    def second_start(self):
        second = self.desktop.run([self.desktop.tavro], check=False)
        self.assertEqual(second.returncode, 0, second.stderr)

    # ---- the cases

    def test_first_start_with_show(self):
        for n in range(ROUNDS):
            with self.subTest(round=n):
                self.mark_clipboard()
                with self.started(["--show"]) as app:
                    self.assertEqual(self.type_at_once_and_copy(app, app.main_window()), password_of(WORD))

    def test_second_start_right_after_the_web_process_was_killed(self):
        for n in range(ROUNDS):
            with self.subTest(round=n), self.started() as app:
                self.mark_clipboard()
                window = app.main_window()
                self.page_loaded(app)
                app.kill_web_processes()
                self.second_start()
                self.assertEqual(self.type_at_once_and_copy(app, window), password_of(WORD))

    def test_second_start_replaces_the_earlier_search(self):
        app = self.start()
        window = app.main_window()
        for n in range(ROUNDS):
            with self.subTest(round=n):
                self.mark_clipboard()
                self.second_start()
                # The first round finds an empty field, every later one the
                # name typed before: the window's "open" selects it, for the
                # keys typed now to replace.
                self.assertEqual(self.type_at_once_and_copy(app, window), password_of(WORD))
                # Escape empties the field, a second one hides the window;
                # the text stays when the window hides after the copy itself.
                if n % 2:
                    self.desktop.type_keys("Escape", "Escape")
                app.wait_mapped(False, timeout=30)
                self.desktop.wait_for(lambda: not self.focus.within(int(window)), what="the keyboard elsewhere")


class UnderOpenbox(FirstKeys, unittest.TestCase):
    window_manager = "openbox"


class UnderFluxbox(FirstKeys, unittest.TestCase):
    window_manager = "fluxbox"


if __name__ == "__main__":
    unittest.main(verbosity=2)
