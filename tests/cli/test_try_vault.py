"""tools/try-vault.sh as a new user runs it: started at a terminal's
foreground, its printed TAVRO_CONFIG used by `tavro search` from another
shell, then stopped with Ctrl+C (SIGINT to the whole foreground group)."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

SOURCE = os.environ["TAVRO_SOURCE_DIR"]
TAVRO = os.environ["TAVRO_BIN"]
TOOL = os.path.join(SOURCE, "tools", "try-vault.sh")
START_TIMEOUT = 60
STOP_TIMEOUT = 20


def read_until(stream, pattern, deadline):
    """The lines read up to and including the first that matches pattern."""
    lines = []
    while time.monotonic() < deadline:
        line = stream.readline()
        if not line:
            break
        lines.append(line)
        match = re.search(pattern, line)
        if match:
            return match, lines
    raise AssertionError("no line matching %r in:\n%s" % (pattern, "".join(lines)))


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class TryVault(unittest.TestCase):
    def setUp(self):
        # A group of its own, as a shell's foreground job: Ctrl+C reaches all of it.
        self.tool = subprocess.Popen(["bash", TOOL], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True, start_new_session=True)

    def tearDown(self):
        if self.tool.poll() is None:
            os.killpg(self.tool.pid, signal.SIGKILL)
            self.tool.wait()
        self.tool.stdout.close()
        self.tool.stderr.close()

    def test_search_against_it_then_ctrl_c_removes_everything(self):
        deadline = time.monotonic() + START_TIMEOUT
        served, _ = read_until(self.tool.stdout, r"^Test vault at http://127\.0\.0\.1:(\d+) ", deadline)
        port = int(served.group(1))
        exported, _ = read_until(self.tool.stdout, r"^\s*export TAVRO_CONFIG=(\S+)$", deadline)
        config = exported.group(1)
        folder = os.path.dirname(config)
        read_until(self.tool.stdout, r"^Ctrl\+C", deadline)

        env = dict(os.environ, TAVRO_CONFIG=config)
        env.pop("SSH_AUTH_SOCK", None)
        found = subprocess.run([TAVRO, "search"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout, "2\tBank  (j.jansen)\n1\tMail  (jan@example.org)\n"
                                       "4\tWebmail oud  (jan)\n3\tWifi thuis\n")
        got = subprocess.run([TAVRO, "get", "Mail"], env=env, capture_output=True, timeout=60)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(got.stdout, b"zomer-Appel-42")
        with open(config, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["key_source"], "file")

        os.killpg(self.tool.pid, signal.SIGINT)
        self.assertEqual(self.tool.wait(timeout=STOP_TIMEOUT), 0, self.tool.stderr.read())
        self.assertFalse(os.path.exists(folder), folder)
        self.assertFalse(port_open(port), "the vault still answers")
        # Nothing of its group is left running.
        with self.assertRaises(ProcessLookupError):
            os.killpg(self.tool.pid, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
