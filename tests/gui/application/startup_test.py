"""Start-up failures: exit code 101 and the one line that says why.

The display cases are provoked honestly. A thread that cannot be created, a
fault while the context is built, a missing icon and a failing set-up step
cannot be: builds configured for tests provoke them through
TAVRO_TEST_START_FAULT (pass --faults to test those)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from desktop import TavroApp, merged_env, module_desktop

NO_TRAY_HOST = ("tavro: geen systeemvak toont het pictogram; 'tavro --show' (of tavro opnieuw starten) "
                "toont het venster\n")
FAULTS = "--faults" in sys.argv
desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop()


def start(env_changes, binary=None):
    return subprocess.run([binary or desktop.tavro], env=merged_env(desktop.env, env_changes), capture_output=True,
                          text=True, timeout=60)


class StartCase(unittest.TestCase):
    def expect(self, env_changes, line, binary=None):
        result = start(env_changes, binary)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertIn(line + "\n", result.stderr)
        self.assertTrue(result.stderr.endswith(line + "\n"), result.stderr)


class DisplayFailures(StartCase):
    def test_no_display(self):
        self.expect({"DISPLAY": None}, "Tavro kon niet starten: geen beeldscherm gevonden (DISPLAY is niet ingesteld)")

    def test_a_display_that_cannot_be_opened(self):
        self.expect({"DISPLAY": ":4711"}, "Tavro kon niet starten: kan het beeldscherm :4711 niet openen")


class MissingViewLibrary(StartCase):
    def test_the_page_view_library_missing_beside_the_tray_library(self):
        # The executable and the tray library in a folder of their own (and
        # no ../lib): the tray comes up, the page view cannot.
        folder = tempfile.mkdtemp(dir=desktop.dir)
        os.makedirs(os.path.join(folder, "bin"))
        built = os.path.dirname(desktop.tavro)
        for name in ("tavro", "libtavro-tray.so"):
            shutil.copy2(os.path.join(built, name), os.path.join(folder, "bin", name))
        result = start({}, os.path.join(folder, "bin", "tavro"))
        self.assertEqual(result.returncode, 101, result.stderr)
        last = result.stderr.splitlines()[-1]
        self.assertTrue(last.startswith("Tavro kon niet starten: "), last)
        self.assertIn("libtavro-view.so", last)


class NoTrayHost(unittest.TestCase):
    def test_without_any_tray_one_line_says_how_to_reach_the_window(self):
        # This desktop has neither an XEmbed tray nor a StatusNotifierWatcher.
        app = TavroApp(desktop)
        try:
            desktop.wait_for(lambda: NO_TRAY_HOST in app.output(), timeout=20, what="the line on the error stream")
            self.assertEqual(app.output().count(NO_TRAY_HOST), 1)
            self.assertIsNone(app.proc.poll())
            second = desktop.run([desktop.tavro], check=False)
            self.assertEqual(second.returncode, 0, second.stderr)
            app.wait_mapped()
        finally:
            app.stop()


class ProvokedFailures(StartCase):
    def test_provoked_faults(self):
        cases = {
            "thread": "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)",
            "context": "Tavro kon niet starten: de toepassingscontext kon niet worden opgebouwd",
            "icon": "app-icoon ontbreekt",
            "setup": "Tavro kon niet starten: instellen mislukt: menu-item open kon niet worden gemaakt",
        }
        for fault, line in cases.items():
            with self.subTest(fault=fault):
                self.expect({"TAVRO_TEST_START_FAULT": fault}, line)


if not FAULTS:
    del ProvokedFailures

if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]])
