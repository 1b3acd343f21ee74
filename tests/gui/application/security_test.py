"""What the view runs under: WebKit's web processes in their sandbox, and
no inspector even when the environment or the user's GTK settings ask for
one."""

import os
import unittest

from desktop import Desktop, TavroApp, free_port, port_open, process_name, process_tree


class Security(unittest.TestCase):
    def test_web_processes_are_sandboxed_and_no_inspector_opens(self):
        inspector, http_inspector = free_port(), free_port()
        with Desktop(trayer=True) as desktop:
            app = TavroApp(desktop, env={"WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector}",
                                         "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{http_inspector}",
                                         "TAVRO_TRACE": "1"})
            try:
                # WebKit starts an inspector server with the view's context,
                # long before the page has loaded.
                app.wait_mark("page-loaded")
                web = [p for p in process_tree(app.pid) if process_name(p) == "WebKitWebProces"]
                self.assertTrue(web, "a web process")
                self.assertFalse(port_open(inspector, timeout=0.5))
                self.assertFalse(port_open(http_inspector, timeout=0.5))
                own = os.readlink(f"/proc/{app.pid}/ns/pid")
                for pid in web:
                    with self.subTest(pid=pid):
                        self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/pid"), own, "in a namespace of its own")
                        with open(f"/proc/{pid}/environ", "rb") as f:
                            self.assertNotIn(b"WEBKIT_INSPECTOR", f.read())
                self.assertIn("bwrap", [process_name(p) for p in process_tree(app.pid)])
            finally:
                app.stop()

    def test_a_stale_session_bus_address_leaves_the_sandbox_without_a_bus(self):
        # WebKit binds the bus into the sandbox for its proxy: an address that
        # names nothing made the proxy fail and WebKit abort the process.
        with Desktop(trayer=True) as desktop:
            app = TavroApp(desktop, args=["--show"], env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/does/not/exist",
                                                          "TAVRO_TRACE": "1"})
            try:
                app.wait_mapped()
                # The proxy starts with the web process, before the page can load.
                app.wait_mark("page-loaded")
                web = [p for p in process_tree(app.pid) if process_name(p) == "WebKitWebProces"]
                self.assertTrue(web, "a web process")
                self.assertIsNone(app.proc.poll(), app.output())
                self.assertIn("bwrap", [process_name(p) for p in process_tree(app.pid)])
                for pid in web:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        self.assertNotIn(b"/does/not/exist", f.read())
                self.assertIn("tavro: de sessiebus uit DBUS_SESSION_BUS_ADDRESS is niet bereikbaar; "
                              "Tavro gaat verder zonder dat adres\n", app.output())
            finally:
                app.stop()

    def test_no_gtk_inspector_from_the_environment_or_its_key_binding(self):
        with Desktop(trayer=True) as desktop:
            # The user's GTK settings with the Inspector's key binding on.
            settings = os.path.join(desktop.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
            os.makedirs(settings)
            with open(os.path.join(settings, "keyfile"), "w") as f:
                f.write("[org/gtk/settings/debug]\nenable-inspector-keybinding=true\n")
            app = TavroApp(desktop, args=["--show"],
                           env={"GTK_DEBUG": "interactive", "GSETTINGS_BACKEND": "keyfile", "TAVRO_TRACE": "1"})
            try:
                app.wait_mapped()
                desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
                app.wait_mark("page-loaded")
                for keys in ("ctrl+shift+d", "ctrl+shift+i"):
                    desktop.xdotool("key", keys)
                # The view hands the window each key the page leaves, once
                # the page has seen it; the page sees keys in order and hides
                # the window on Escape. So once hidden, the chords above have
                # met the window's key bindings.
                desktop.xdotool("key", "Escape")
                app.wait_mapped(False)
                titles = [desktop.run(["xdotool", "getwindowname", w], check=False).stdout.strip()
                          for w in app._windows()]
                self.assertFalse([t for t in titles if "Inspector" in t], titles)
                self.assertIsNone(app.proc.poll())
            finally:
                app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
