"""Peers of the tray application: the test vault service, OpenSSH key
files, and the settings file that names them."""

import base64
import hashlib
import json
import os
import subprocess
import sys

SOURCE_DIR = os.environ.get("TAVRO_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
VAULT_SERVER = os.path.join(SOURCE_DIR, "tests", "vault_server", "vault_server.py")


class KeyFile:
    """An Ed25519 key made by ssh-keygen, with or without a passphrase."""

    def __init__(self, folder, name, passphrase=""):
        self.path = os.path.join(folder, name)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", name, "-f", self.path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(self.path + ".pub") as f:
            self.public_line = f.read().strip()
        blob = base64.b64decode(self.public_line.split()[1])
        self.fingerprint = "SHA256:" + base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("=")


class VaultServer:
    """tests/vault_server/vault_server.py on a loopback port, driven over its
    standard input; it ends when that input closes."""

    def __init__(self, state=None):
        """state: a file of keys and entries to start with (quicker than a
        load over the control input for lists of many thousands)."""
        argv = [sys.executable, VAULT_SERVER, "--bind", "127.0.0.1"] + (["--state", state] if state else [])
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the vault server did not start")
        self.port = int(line)
        self.url = f"http://127.0.0.1:{self.port}"

    def control(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def grant(self, key, entries):
        """Lets key see entries (records with their passwords)."""
        return self.control(cmd="load", state={"keys": [{"public_key": key.public_line, "entries": entries}]})

    def entries(self, key):
        """The key's entries as the service holds them, passwords included."""
        return self.control(cmd="entries", fingerprint=key.fingerprint)["entries"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


def write_settings(path, **settings):
    with open(path, "w") as f:
        json.dump(settings, f, indent=2)


def read_settings(path):
    with open(path) as f:
        return json.load(f)
