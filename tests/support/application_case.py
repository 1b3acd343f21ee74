"""Cases of the tray application against the test vault, on the test
module's desktop (with trayer): the vault holds ENTRIES for each key of
KEYS, and each case starts the application with the settings naming one of
those keys and drives it through its page and its tray menu.

    class Quit(VaultApplicationCase):
        ENTRIES = [...]
        KEYS = {"key": ""}          # attribute name: passphrase

    def setUpModule():
        VaultApplicationCase.desktop = module_desktop(trayer=True)
"""

import tempfile
import unittest

from desktop import TavroApp
from icon_peers import click, row_centre, wait_menu
from vault_peers import KeyFile, VaultServer, write_settings


class VaultApplicationCase(unittest.TestCase):
    desktop = None
    ENTRIES = []
    KEYS = {}

    @classmethod
    def setUpClass(cls):
        cls.vault = VaultServer()
        cls.addClassCleanup(cls.vault.stop)
        folder = tempfile.mkdtemp(dir=cls.desktop.dir)
        for name, passphrase in cls.KEYS.items():
            key = KeyFile(folder, name, passphrase)
            cls.vault.grant(key, cls.ENTRIES)
            setattr(cls, name, key)

    def start(self, key, args=(), env=None):
        """The application under WebDriver with its icon in trayer, stopped
        when the case ends."""
        write_settings(self.desktop.env["TAVRO_CONFIG"], server_url=self.vault.url, key_source="file",
                       key_path=key.path, agent_key="", clear_seconds=60)
        app = TavroApp(self.desktop, args=args, env=env, webdriver=True)
        self.addCleanup(app.stop)
        app.xembed_icon()
        return app

    def choose(self, app, row):
        """A row of the real tray menu, opened with the right button on the icon."""
        x, y, w, h = app.xembed_icon()
        click(self.desktop, x + w // 2, y + h // 2, "3")
        click(self.desktop, *row_centre(wait_menu(self.desktop, app.pid), row))
