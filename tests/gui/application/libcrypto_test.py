"""The tray application with a libcrypto that offers no Ed25519 (its
configuration loads only OpenSSL's null provider): the page's commands that
open the key file answer with the error, and the application goes on."""

import os
import unittest

from desktop import TavroApp, module_desktop
from vault_peers import KeyFile, write_settings

NULL_PROVIDER_ONLY = """openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
null = null_sect
[null_sect]
activate = 1
"""
UNAVAILABLE = "libcrypto biedt geen Ed25519."

desktop = app = None


def setUpModule():
    global desktop, app
    desktop = module_desktop(trayer=True)
    key = KeyFile(desktop.dir, "plain")
    write_settings(desktop.env["TAVRO_CONFIG"], key_source="file", key_path=key.path)
    conf = os.path.join(desktop.dir, "openssl.cnf")
    with open(conf, "w") as f:
        f.write(NULL_PROVIDER_ONLY)
    app = TavroApp(desktop, env={"OPENSSL_CONF": conf}, webdriver=True)
    unittest.addModuleCleanup(app.stop)


class WithoutEd25519(unittest.TestCase):
    def test_the_commands_that_open_the_key_answer_the_error(self):
        # The key's public half is derived from its seed before anything is
        # signed or sent, so no vault is needed.
        for command, args in (("key_info", None), ("list", {"force": True}), ("copy", {"id": 1}),
                              ("create", {"entry": {"name": "n", "password": "p"}})):
            with self.subTest(command=command):
                self.assertEqual(app.invoke(command, args), ["error", UNAVAILABLE, "string"])
        # The application is still there and answers.
        self.assertEqual(app.invoke("generate", {"length": 8})[0], "ok")
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
