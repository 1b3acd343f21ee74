"""Afsluiten from the tray menu while the page's commands are on their way to
a slow vault. A new entry being saved still reaches the vault, exactly once,
before the process ends with 0, whether the vault holds its nonce's request
or the create itself; a list on its way is not waited for."""

import subprocess
import unittest

from application_case import VaultApplicationCase
from desktop import module_desktop

# Every vault reply is held this long: a create (nonce, then the call) takes twice that.
VAULT_DELAY_MS = 3000
QUIT = 3  # "Afsluiten"
NEW = 1  # "Nieuw wachtwoord"

desktop = None


def setUpModule():
    global desktop
    desktop = VaultApplicationCase.desktop = module_desktop(trayer=True)


class Quit(VaultApplicationCase):
    ENTRIES = [{"id": 1, "name": "Bank", "username": "", "url": "", "password": "bank-wachtwoord", "updated_at": ""}]
    KEYS = {"key": ""}

    def start(self):
        """The application with its page loaded and its first list shown."""
        self.vault.control(cmd="clear")
        app = super().start(self.key)
        desktop.wait_for(lambda: "Bank" in app.page("document.getElementById('results').textContent"),
                         what="the first list")
        return app

    def requests_to(self, path):
        """The requests the vault has read for path so far (held ones too)."""
        head = f"POST {path} ".encode()
        return [r for r in self.vault.control(cmd="requests")["requests"]
                if bytes.fromhex(r["hex"]).startswith(head)]

    def wait_for_request(self, path):
        return desktop.wait_for(lambda: self.requests_to(path), what=f"the vault holding {path}")

    def test_an_entry_being_saved_reaches_the_vault_once_before_the_end(self):
        for held, name in (("/api/ssh/challenge", "Tijdens de nonce"), ("/api/ssh/create", "Tijdens het opslaan")):
            with self.subTest(held=held):
                app = self.start()
                password = "getypt " + name.lower()
                self.choose(app, NEW)
                desktop.wait_for(lambda: app.page("document.activeElement.id") == "c-name", what="the name field")
                desktop.type_keys(text=name)
                desktop.type_keys("Tab", "Tab", "Tab")  # user name, URL, password
                desktop.wait_for(lambda: app.page("document.activeElement.id") == "c-password",
                                 what="the password field")
                desktop.type_keys(text=password)
                desktop.wait_for(lambda: app.page("document.getElementById('c-password').value") == password,
                                 timeout=5, what="the password typed")
                self.vault.control(cmd="clear")
                self.vault.control(cmd="delay", ms=VAULT_DELAY_MS)
                desktop.type_keys("Return")
                self.wait_for_request(held)
                self.choose(app, QUIT)
                self.assertEqual(app.wait(timeout=60), 0, app.output())
                # Each create request has been dealt with once the vault has
                # closed its connection (it makes the entry before it answers).
                for request in self.requests_to("/api/ssh/create"):
                    self.assertTrue(self.vault.control(cmd="wait_closed",
                                                       connection=request["connection"])["closed"])
                made = [e for e in self.vault.entries(self.key) if e["name"] == name]
                self.assertEqual(len(made), 1, made)
                self.assertEqual(made[0]["password"], password)

    def test_a_list_on_its_way_is_not_waited_for(self):
        app = self.start()
        self.vault.control(cmd="clear")
        self.vault.control(cmd="route", path="/api/ssh/search", action={"hang": True})
        app.driver.execute_script("document.getElementById('refresh').click()")
        self.wait_for_request("/api/ssh/search")
        self.choose(app, QUIT)
        # The list's own time limit is 20 s: a quit that waited for it would
        # still be waiting when this gives up.
        try:
            code = app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("the quit waited for the list")
        self.assertEqual(code, 0, app.output())


if __name__ == "__main__":
    unittest.main(verbosity=2)
