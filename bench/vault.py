"""The test vault service (tests/vault_server/vault_server.py) holding a
number of entries for a fresh key file without a passphrase, and the
settings file that points tavro at it; everything goes when it ends.

    with BenchVault(root, 1000) as v:
        subprocess.run([tavro, "search"], env=v.env)
"""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile


def entries(count):
    return [{"id": i, "name": "Entry %05d" % i, "username": "user%d" % i,
             "url": "https://site%d.example" % i, "password": "pw-%d" % i,
             "updated_at": "2024-01-01T00:00:00Z"} for i in range(1, count + 1)]


class BenchVault:
    def __init__(self, root, count):
        self.root, self.count = root, count
        self.proc = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="tavro-bench-")
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        self.key_path = os.path.join(self.dir, "key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "bench", "-f", self.key_path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(self.key_path + ".pub") as f:
            public_line = f.read().strip()
        blob = base64.b64decode(public_line.split()[1])
        self.fingerprint = "SHA256:" + base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("=")
        state = os.path.join(self.dir, "state.json")
        with open(state, "w") as f:
            json.dump({"keys": [{"public_key": public_line, "entries": entries(self.count)}]}, f)
        server = os.path.join(self.root, "tests", "vault_server", "vault_server.py")
        self.proc = subprocess.Popen([sys.executable, server, "--state", state],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = self.proc.stdout.readline()
        if not port:
            raise RuntimeError("the vault server did not start")
        self.url = f"http://127.0.0.1:{int(port)}"
        self.config_path = os.path.join(self.dir, "config.json")
        self.settings = {"server_url": self.url, "key_source": "file", "key_path": self.key_path,
                         "agent_key": "", "clear_seconds": 30}
        with open(self.config_path, "w") as f:
            json.dump(self.settings, f)
        self.env = dict(os.environ, TAVRO_CONFIG=self.config_path)

    def control(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def searches(self):
        """How many search requests the service has seen."""
        requests = self.control(cmd="requests")["requests"]
        return sum(b"/api/ssh/search" in bytes.fromhex(r["hex"])[:200] for r in requests)

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.stdin.close()  # the server ends when its control input ends
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)  # the key goes with it
        return False
