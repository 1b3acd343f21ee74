"""What the tray process keeps of the secrets once it is done with them: the
application on a private desktop, a passphrase-protected key unlocked by
typing into the page's dialog with real X key events, one password copied,
pasted and cleared; then a scan of the tray process's memory. The passphrase
may stay in the one cached copy, the password nowhere.

The page's own strings are kept by WebKit out of the program's reach; both
secrets hold a character outside ASCII, so those strings (Latin-1 or UTF-16
inside the engine) do not match the UTF-8 bytes searched for here. The
secrets never pass through WebDriver, whose messages the tray process also
receives. Run without sanitizers only: their allocators keep freed blocks
aside unwiped on purpose."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ.get("TAVRO_SOURCE_DIR", "."), "tests", "page"))

from apptest import KeyFile, VaultServer, write_settings  # noqa: E402
from desktop import TavroApp, module_desktop  # noqa: E402
from memory_scan import count_in_process  # noqa: E402

PASSPHRASE = "zeven géiten 8472"
PASSWORD = "wachtwoord-ünïek-55713"
CLEAR_SECONDS = 2

desktop = app = vault = key = None


def setUpModule():
    global desktop, app, vault, key
    desktop = module_desktop(trayer=True)
    key = KeyFile(desktop.dir, "protected", PASSPHRASE)
    vault = VaultServer()
    unittest.addModuleCleanup(vault.stop)
    vault.grant(key, [{"id": 1, "name": "Bank", "username": "jan", "url": "https://bank.example.nl",
                       "password": PASSWORD, "updated_at": ""},
                      {"id": 2, "name": "Webmail", "username": "jan", "url": "", "password": "ander",
                       "updated_at": ""}])
    write_settings(desktop.env["TAVRO_CONFIG"], server_url=vault.url, key_source="file", key_path=key.path,
                   agent_key="", clear_seconds=CLEAR_SECONDS)
    app = TavroApp(desktop, args=["--show"], webdriver=True)
    unittest.addModuleCleanup(app.stop)


def js(expr):
    return app.driver.execute_script("return (" + expr + ");")


def wait(expr, timeout=20):
    return desktop.wait_for(lambda: js(expr), timeout=timeout, what=expr)


def click(element_id):
    """A real pointer click on an element of the page, as a person makes it."""
    rect = js(f"document.getElementById('{element_id}').getBoundingClientRect().toJSON()")
    x, y, _, _ = app.window_state()["client"]
    desktop.xdotool("mousemove", str(int(x + rect["x"] + rect["width"] / 2)),
                    str(int(y + rect["y"] + rect["height"] / 2)), "click", "1")


def type_passphrase():
    """Typed into the dialog with X key events; only its length is read back
    (WebDriver would carry the text through the tray process). A key lost
    while xdotool remaps the keyboard for "é" is typed again."""
    for _ in range(3):
        click("modal-input")
        wait("document.activeElement.id === 'modal-input'")
        js("(document.getElementById('modal-input').value = '', 0)")
        desktop.xdotool("type", "--delay", "30", PASSPHRASE)
        if js("document.getElementById('modal-input').value.length") == len(PASSPHRASE):
            return
    raise AssertionError("the passphrase could not be typed into the dialog")


class SecretsLeftBehind(unittest.TestCase):
    def test_after_unlock_copy_and_clear_only_the_cached_passphrase_is_left(self):
        app.wait_mapped(True)
        wait("!document.getElementById('modal').hidden")
        type_passphrase()
        desktop.xdotool("key", "Return")
        wait("document.getElementById('status').textContent === '2 wachtwoorden beschikbaar'")
        app.driver.execute_script("document.querySelector('#results > li .copy').click()")
        wait("document.getElementById('status').className === 'status ok'")
        pasted = desktop.run(["xclip", "-selection", "clipboard", "-o"], check=False).stdout
        self.assertEqual(pasted, PASSWORD)
        time.sleep(CLEAR_SECONDS + 1)
        after = desktop.run(["xclip", "-selection", "clipboard", "-o"], check=False).stdout
        self.assertNotEqual(after, PASSWORD, "the clipboard was cleared")

        counts = count_in_process(app.pid, [PASSPHRASE.encode(), PASSWORD.encode()])
        self.assertEqual(counts[PASSWORD.encode()], 0, "copies of the password in the tray process")
        self.assertEqual(counts[PASSPHRASE.encode()], 1, "copies of the passphrase besides the cached one")


if __name__ == "__main__":
    unittest.main(verbosity=2)
