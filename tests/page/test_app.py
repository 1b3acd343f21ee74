"""The page inside the tray application, in the real engine: the application
on a private desktop with its page under WebKitWebDriver, the test vault
service, real key files, the X clipboard read by xclip and the settings file
on disk."""

import itertools
import json
import os
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from built_page import SHOT_DIR
from desktop import TavroApp, module_desktop
from vault_peers import KeyFile, VaultServer, read_settings, write_settings

PASSPHRASE = "zeven geiten"

ENTRIES = [
    {"id": 1, "name": "Webmail", "username": "jan@example.nl", "url": "https://mail.example.nl",
     "password": "mail-Wachtwoord-1", "updated_at": ""},
    {"id": 2, "name": "Bank", "username": "j.devries", "url": "https://bank.example.nl",
     "password": "bank pass with spaces ", "updated_at": ""},
    {"id": 3, "name": "Bakker", "username": "", "url": "https://bakker.example.nl",
     "password": "brood€123", "updated_at": ""},
    {"id": 4, "name": "Wifi thuis", "username": "admin", "url": "", "password": "wifi", "updated_at": ""},
]

desktop = app = vault = None
KEY_NUMBERS = itertools.count()


def setUpModule():
    global desktop, vault
    desktop = module_desktop(trayer=True)
    vault = VaultServer()
    unittest.addModuleCleanup(vault.stop)


def use_key(key, clear_seconds=30):
    write_settings(desktop.env["TAVRO_CONFIG"], server_url=vault.url, key_source="file", key_path=key.path,
                   agent_key="", clear_seconds=clear_seconds)


class InTheApp(unittest.TestCase):
    """Each test with a key and entries of its own and an application of its
    own: the application keeps a list and a passphrase for its session, and
    the service keeps what a test made."""

    def setUp(self):
        self.plain = self.own_key("plain")
        self.start_app(self.plain)

    def own_key(self, name, passphrase=""):
        """A new key file that the service lets see ENTRIES."""
        key = KeyFile(desktop.dir, f"{name}-{next(KEY_NUMBERS)}", passphrase)
        vault.grant(key, ENTRIES)
        return key

    def start_app(self, key):
        """The application started anew, shown, with key in the settings."""
        global app
        if app is not None:
            app.stop()
        use_key(key)
        app = TavroApp(desktop, args=["--show"], webdriver=True)
        self.addCleanup(app.stop)

    def js(self, expr, *args):
        return app.driver.execute_script("return (" + expr + ");", *args)

    def wait(self, expr, timeout=20, what=None):
        return desktop.wait_for(lambda: self.js(expr), timeout=timeout, what=what or expr)

    def keys(self, *keys):
        ActionChains(app.driver, duration=0).send_keys(*keys).perform()

    def chord(self, modifier, key):
        ActionChains(app.driver, duration=0).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def click(self, id_):
        ActionChains(app.driver, duration=0).click(app.driver.find_element("id", id_)).perform()

    def status(self):
        return self.js("[document.getElementById('status').textContent, document.getElementById('status').className]")

    def show(self):
        """A second start: the window shown, "tavro-open" to the page (panels
        closed, the search field focused), and the search emptied."""
        self.js("document.activeElement && document.activeElement.blur()")
        second = desktop.spawn([desktop.tavro], quiet=True)
        self.assertEqual(second.wait(20), 0)
        app.wait_mapped(True)
        self.wait("document.activeElement.id === 'q'")
        if self.js("document.getElementById('q').value"):
            self.keys(Keys.ESCAPE)

    def listed(self):
        self.wait("document.getElementById('status').textContent.endsWith(' wachtwoorden beschikbaar')",
                  what="the list")

    def shot(self, name):
        """The window as the X server shows it (WebDriver's own screenshot
        does not return under this shell)."""
        os.makedirs(SHOT_DIR, exist_ok=True)
        desktop.run(["import", "-window", app.main_window(), os.path.join(SHOT_DIR, f"app-{name}.png")])


class Flows(InTheApp):
    def test_search_arrows_enter_copies_and_hides(self):
        self.show()
        self.listed()
        self.assertEqual(self.js("[...document.querySelectorAll('#results .name')].map(n => n.textContent)"),
                         ["Bakker", "Bank", "Webmail", "Wifi thuis"])
        app.driver.find_element("id", "q").send_keys("ba")
        self.keys(Keys.ARROW_DOWN)
        self.assertEqual(self.js("document.querySelector('#results li.sel .name').textContent"), "Bank")
        self.shot("search")
        self.keys(Keys.ENTER)
        self.wait("document.getElementById('status').className === 'status ok'")
        copied = time.monotonic()
        self.assertEqual(self.status()[0],
                         "Gekopieerd: Bank. Klembord wordt over 30 s gewist als het er dan nog in staat.")
        clip = desktop.run(["xclip", "-selection", "clipboard", "-o"]).stdout
        self.assertEqual(clip, "bank pass with spaces ")
        self.assertTrue(app.window_state()["mapped"])
        app.wait_mapped(False)
        self.assertGreaterEqual(time.monotonic() - copied, 2.5)   # not at once, but after the wait

    def test_protected_key_asks_for_the_passphrase(self):
        self.show()
        use_key(self.own_key("protected", PASSPHRASE))
        self.click("refresh")
        self.wait("!document.getElementById('modal').hidden", what="the passphrase dialog")
        self.assertEqual(self.js("document.activeElement.id"), "modal-input")
        self.keys("fout", Keys.ENTER)
        self.wait("!document.getElementById('modal-error').hidden")
        self.assertEqual(self.js("document.getElementById('modal-error').textContent"),
                         "Verkeerde wachtzin voor de sleutel.")
        self.shot("passphrase")
        app.driver.find_element("id", "modal-input").clear()
        app.driver.find_element("id", "modal-input").send_keys(PASSPHRASE, Keys.ENTER)
        self.wait("document.getElementById('modal').hidden")
        self.listed()
        self.assertEqual(self.js("document.querySelectorAll('#results > li').length"), 4)
        self.assertEqual(self.status(), ["4 wachtwoorden beschikbaar", "status"])
        self.assertEqual(self.js("document.getElementById('modal-input').value"), "")

    def test_new_entry_through_the_panel_reaches_the_service(self):
        self.show()
        self.chord(Keys.CONTROL, "n")
        self.wait("!document.getElementById('create').hidden")
        for id_, text in (("c-name", "Nieuwe winkel"), ("c-username", "klant-7"), ("c-url", "https://winkel.example")):
            field = app.driver.find_element("id", id_)
            field.clear()
            field.send_keys(text)
        self.click("c-generate")
        self.wait("document.getElementById('c-password').value.length === 24")
        password = self.js("document.getElementById('c-password').value")
        self.shot("create")
        self.click("c-save")
        self.wait("document.getElementById('status').textContent === 'Aangemaakt: Nieuwe winkel'", what="the save")
        self.assertEqual(self.js("document.querySelector('#results li.sel .name').textContent"), "Nieuwe winkel")
        made = [e for e in vault.entries(self.plain) if e["name"] == "Nieuwe winkel"]
        self.assertEqual(len(made), 1)
        self.assertEqual((made[0]["username"], made[0]["url"], made[0]["password"]),
                         ("klant-7", "https://winkel.example", password))

    def test_settings_saved_through_the_panel(self):
        self.show()
        self.click("open-settings")
        self.wait("!document.getElementById('settings').hidden")
        self.assertEqual(self.js("document.getElementById('cfg-file').textContent"),
                         f"Instellingen staan in {desktop.env['TAVRO_CONFIG']} · Tavro {os.environ['TAVRO_VERSION']}")
        self.assertFalse(self.js("document.getElementById('row-path').hidden"))
        self.assertEqual(self.js("document.getElementById('s-path').value"), self.plain.path)
        clear = app.driver.find_element("id", "s-clear")
        clear.clear()
        clear.send_keys("45")
        self.click("show-key")
        self.wait("!document.getElementById('key-text').hidden")
        self.assertEqual(self.js("document.getElementById('key-text').textContent"),
                         self.plain.public_line + "\n" + self.plain.fingerprint)
        self.shot("settings")
        self.click("save-settings")
        self.wait("document.getElementById('settings').hidden")
        self.listed()
        stored = read_settings(desktop.env["TAVRO_CONFIG"])
        self.assertEqual(stored, {"server_url": vault.url, "key_source": "file", "key_path": self.plain.path,
                                  "agent_key": "", "clear_seconds": 45})


class XKeys(InTheApp):
    """Keys as a person presses them: real X key events (xdotool) in the real
    window. After each show a click into the page hands the web view the
    keyboard, as a person would do if it lacked it."""

    def screen_point(self, css):
        """The middle of the element on the screen; "name=N .copy" is the copy button of the row named N."""
        if css.startswith("name="):
            name, inner = css[5:].rsplit(" ", 1)
            find = ("[...document.querySelectorAll('#results > li')].find(li =>"
                    " li.querySelector('.name').textContent === arguments[0]).querySelector(arguments[1])")
        else:
            name, inner, find = css, None, "document.querySelector(arguments[0])"
        cx, cy = self.js("(() => { const r = " + find + ".getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()", name, inner)
        x, y, _, _ = app.window_state()["client"]
        return str(int(x + cx)), str(int(y + cy))

    def x_click(self, css):
        desktop.xdotool("mousemove", *self.screen_point(css), "click", "1")

    def x_keys(self, *keys):
        desktop.xdotool("key", "--delay", "40", *keys)

    def x_type(self, text):
        desktop.xdotool("type", "--delay", "20", text)

    def record_focus(self, layer):
        """From now on, each focus change noted as "in" (inside the layer) or the id it went to."""
        self.js("(() => { window.__focus = []; if (window.__focusWatched) return true; window.__focusWatched = true;"
                " document.addEventListener('focusin', (e) => window.__focus.push("
                " e.target.closest(window.__focusLayer) ? 'in' : (e.target.id || e.target.tagName))); return true; })()")
        self.js("(window.__focusLayer = arguments[0])", layer)

    def focus_moves(self, count):
        """The focus changes once count of them have arrived."""
        return self.wait(f"window.__focus.length >= {count} && window.__focus", what=f"{count} focus changes")

    def vault_calls(self, path):
        """Requests to the service's path since the last clear."""
        start = f"POST /api{path} ".encode()
        return sum(1 for r in vault.control(cmd="requests")["requests"] if bytes.fromhex(r["hex"]).startswith(start))

    def ready(self):
        self.show()
        self.listed()
        self.x_click("#q")
        self.wait("document.activeElement.id === 'q'", what="the search field focused by the click")

    def test_enter_on_a_clicked_copy_button_copies_that_entry_once(self):
        self.ready()
        self.x_keys(*["Up"] * 8)
        self.wait("document.querySelector('#results li.sel .name').textContent === 'Bakker'")
        self.x_click("name=Webmail .copy")   # the selection stays on Bakker
        self.wait("document.getElementById('status').textContent.startsWith('Gekopieerd: Webmail')")
        vault.control(cmd="clear")
        self.x_keys("Return")
        self.wait("document.getElementById('status').textContent.startsWith('Gekopieerd: Webmail')")
        time.sleep(1)   # room for a second copy, were one sent
        self.assertEqual(self.vault_calls("/ssh/get"), 1)
        self.assertEqual(desktop.run(["xclip", "-selection", "clipboard", "-o"]).stdout, "mail-Wachtwoord-1")

    def test_the_settings_panel_keeps_the_keys_and_gives_them_back(self):
        self.ready()
        self.x_click("#open-settings")
        self.wait("!document.getElementById('settings').hidden")
        self.assertEqual(self.js("document.activeElement.id"), "s-server")
        self.x_keys("ctrl+a")
        self.x_type("https://elders.example")
        self.wait("document.getElementById('s-server').value === 'https://elders.example'")
        self.record_focus("#settings")
        self.x_keys(*["Tab"] * 12, "shift+Tab", "shift+Tab", "shift+Tab")
        self.assertEqual(set(self.focus_moves(15)), {"in"})
        self.x_keys("Escape")
        self.wait("document.getElementById('settings').hidden")
        self.x_type("bank")
        self.wait("document.getElementById('q').value === 'bank'", what="typing in the search field")
        self.assertEqual(self.js("[...document.querySelectorAll('#results .name')].map(n => n.textContent)"), ["Bank"])
        self.assertEqual(read_settings(desktop.env["TAVRO_CONFIG"])["server_url"], vault.url)

    def status_text(self):
        """The status line's text as laid out: its lines' page rectangle and
        how many lines it takes."""
        left, top, right, bottom, lines = self.js(
            "(() => { const r = document.createRange(); r.selectNodeContents(document.getElementById('status'));"
            " const b = r.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom,"
            " new Set([...r.getClientRects()].map(l => Math.round(l.top))).size]; })()")
        return {"left": left, "top": top, "right": right, "bottom": bottom, "lines": lines}

    def screen(self):
        """The desktop's root window, through a connection of the test's own
        that ends with the test (before the desktop's X server does)."""
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        display = Gdk.Display.open(desktop.display)
        self.addCleanup(display.close)
        return display.get_default_screen().get_root_window()

    @staticmethod
    def inked(screen, left, right, text):
        """Whether the screen shows anything of the text's colour, not the
        status line's background, between page columns left and right at the
        height of the text's lines."""
        from gi.repository import Gdk
        x, y, _, _ = app.window_state()["client"]
        top, height = int(text["top"]), int(text["bottom"] - text["top"])
        pixels = Gdk.pixbuf_get_from_window(screen, x + int(left), y + top, int(right - left), height)
        data, stride, channels = pixels.get_pixels(), pixels.get_rowstride(), pixels.get_n_channels()
        # The background (#1a1a2e) sums to 98, the muted text colour to 484.
        return any(sum(data[row * stride + col * channels:row * stride + col * channels + 3]) > 250
                   for row in range(pixels.get_height()) for col in range(pixels.get_width()))

    def test_the_status_line_shows_its_whole_text_after_a_hide_and_show(self):
        # A copy, the window hidden after it, shown from the icon; then a
        # short status text on screen followed by a longer one on the same
        # line, which must be on screen whole, not only where the short one
        # stood.
        screen = self.screen()
        self.ready()
        self.x_keys("Return")
        self.wait("document.getElementById('status').className === 'status ok'", what="the copy")
        app.wait_mapped(False)
        x, y, width, height = app.xembed_icon()
        desktop.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        app.wait_mapped(True)
        self.listed()
        self.addCleanup(vault.control, cmd="clear")
        refused = {"status": 403, "headers": [["Content-Type", "application/json"]],
                   "body": json.dumps({"error": "key not registered with this vault"})}
        for route, final in ((None, " wachtwoorden beschikbaar"), (refused, "key not registered with this vault")):
            with self.subTest(final=final):
                before = self.status_text()
                vault.control(cmd="hold")
                if route:
                    vault.control(cmd="route", path="/api/ssh/search", action=route)
                self.x_click("#refresh")
                self.wait("document.getElementById('status').textContent === 'Ophalen…'")
                fetching = self.status_text()
                desktop.wait_for(lambda: self.inked(screen, fetching["left"], fetching["right"], fetching)
                                 and not self.inked(screen, fetching["right"] + 2, before["right"], before),
                                 what="'Ophalen…' on screen")
                vault.control(cmd="release")
                self.wait(f"document.getElementById('status').textContent.endsWith({json.dumps(final)})")
                done = self.status_text()
                self.assertEqual(done["lines"], 1)
                desktop.wait_for(lambda: self.inked(screen, fetching["right"] + 2, done["right"] - 1, done),
                                 timeout=10, what=f"'{final}' on screen beyond where 'Ophalen…' stood")
                vault.control(cmd="clear")

    def test_a_second_enter_creates_no_second_entry(self):
        self.ready()
        self.x_keys("ctrl+n")
        self.wait("!document.getElementById('create').hidden")
        self.x_type("Twee keer Enter")
        self.x_keys("Tab", "Tab", "Tab")
        self.x_type("pw-1")
        vault.control(cmd="delay", ms=500)   # the create is still on its way at the second Enter
        try:
            self.x_keys("Return", "Return", "Return")
            self.wait("document.getElementById('status').textContent === 'Aangemaakt: Twee keer Enter'",
                      what="the save")
        finally:
            vault.control(cmd="delay", ms=0)
        self.assertEqual(len([e for e in vault.entries(self.plain) if e["name"] == "Twee keer Enter"]), 1)
        self.assertEqual(self.js("document.activeElement.id"), "q")

    def test_the_dialog_keeps_the_keys(self):
        # A start with a protected key: the session holds no passphrase yet.
        self.start_app(self.own_key("protected", PASSPHRASE))
        self.wait("!document.getElementById('modal').hidden", what="the passphrase dialog")
        self.x_click("#modal-input")
        self.wait("document.activeElement.id === 'modal-input'")
        self.record_focus("#modal")
        self.x_keys(*["Tab"] * 5)
        self.x_type("ba")
        self.x_click("#modal-input")   # after the keys above: X delivers in order
        self.assertEqual(set(self.focus_moves(6)), {"in"})
        self.wait("document.activeElement.id === 'modal-input'")
        self.assertEqual(self.js("document.getElementById('q').value"), "")
        self.x_keys("ctrl+a")
        self.x_type(PASSPHRASE)
        self.x_keys("Return")
        self.wait("document.getElementById('modal').hidden")
        self.listed()


if __name__ == "__main__":
    unittest.main(verbosity=2)
