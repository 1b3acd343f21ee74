"""The test vault service (tests/vault_server/vault_server.py) holding a
number of entries for a fresh key file without a passphrase, and the
settings file that points tavro at it; everything goes when it ends.

    with BenchVault(root, 1000) as v:
        subprocess.run([tavro, "search"], env=v.env)
"""

import json
import os
import shutil
import tempfile

from vault_peers import KeyFile, VaultServer


def entries(count):
    return [{"id": i, "name": "Entry %05d" % i, "username": "user%d" % i,
             "url": "https://site%d.example" % i, "password": "pw-%d" % i,
             "updated_at": "2024-01-01T00:00:00Z"} for i in range(1, count + 1)]


class BenchVault:
    def __init__(self, root, count):
        self.root, self.count = root, count
        self.server = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="tavro-bench-")
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        key = KeyFile(self.dir, "bench")
        self.key_path, self.fingerprint = key.path, key.fingerprint
        state = os.path.join(self.dir, "state.json")
        with open(state, "w") as f:
            json.dump({"keys": [{"public_key": key.public_line, "entries": entries(self.count)}]}, f)
        self.server = VaultServer(state)
        self.url = self.server.url
        self.config_path = os.path.join(self.dir, "config.json")
        self.settings = {"server_url": self.url, "key_source": "file", "key_path": self.key_path,
                         "agent_key": "", "clear_seconds": 30}
        with open(self.config_path, "w") as f:
            json.dump(self.settings, f)
        self.env = dict(os.environ, TAVRO_CONFIG=self.config_path)

    def control(self, **command):
        return self.server.control(**command)

    def searches(self):
        """How many search requests the service has seen."""
        requests = self.control(cmd="requests")["requests"]
        return sum(b"/api/ssh/search" in bytes.fromhex(r["hex"])[:200] for r in requests)

    def __exit__(self, *exc):
        if self.server:
            self.server.stop()
        shutil.rmtree(self.dir, ignore_errors=True)  # the key goes with it
        return False
