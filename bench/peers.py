"""What a user would pick instead of Tavro, holding the same entries as the
bench's test vault (bench/vault.py): a `pass` password store and a
KeePassXC database. Each lives in a temporary folder that goes when it
ends, with everything it started.

    with PassStore(entries(1000)) as p:
        subprocess.run(["pass", "show", "Entry 00001"], env=p.env)
    with KeePassXCDatabase(entries(1000)) as k:
        subprocess.run(["keepassxc-cli", "ls", "-q", k.path], stdin=open(k.password_file))
"""

import base64
import os
import shutil
import subprocess
import tempfile
import uuid
from xml.sax.saxutils import escape


def installed(program):
    return shutil.which(program) is not None


def version(argv):
    """A program's first line of --version output ("" when it has none)."""
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return next((line.strip(" =") for line in out.splitlines() if any(c.isdigit() for c in line)), "")


def describe():
    """The line naming the peers' versions at the top of a benchmark's output."""
    found = []
    for program, argv in (("pass", ["pass", "version"]), ("keepassxc-cli", ["keepassxc-cli", "--version"])):
        found.append(f"{program} {version(argv)}" if installed(program) else f"{program} not installed")
    return "peers: " + ", ".join(found)


class _ThrowAwayStore:
    """A store made in a temporary folder of its own on entering, gone with
    it on leaving; a subclass makes its files in `_make`."""

    prefix = "tavro-bench-"

    def __init__(self, records):
        self.records = records

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        try:
            self._make()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)
        return False


class PassStore(_ThrowAwayStore):
    """A password store for `pass`: a throw-away GnuPG key made with gpg's
    defaults and no passphrase, in a GNUPGHOME of its own, and one file per
    entry named as the entry is, holding its password."""

    # Encrypting a file costs gpg a few milliseconds, so 100,000 of them
    # would take minutes. `pass ls` reads names only, never the files, so
    # past this many entries the files are copies of the first ones'.
    ENCRYPTED = 1000
    KEY = "bench@example.invalid"
    prefix = "tavro-bench-pass-"

    def _make(self):
        home = os.path.join(self.dir, "gnupg")
        store = os.path.join(self.dir, "store")
        os.mkdir(home, 0o700)
        self.env = dict(os.environ, GNUPGHOME=home, PASSWORD_STORE_DIR=store)
        self._run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
                   f"Bench <{self.KEY}>", "default", "default", "never"])
        self._run(["pass", "init", self.KEY])
        plain = os.path.join(self.dir, "plain")
        os.mkdir(plain)
        names = [r["name"] for r in self.records]
        for r in self.records[:self.ENCRYPTED]:
            with open(os.path.join(plain, r["name"]), "w") as f:
                f.write(r["password"] + "\n")
        # One gpg for them all: --multifile encrypts each file named on its
        # input to FILE.gpg.
        subprocess.run(["gpg", "--batch", "--quiet", "--yes", "--trust-model", "always", "--recipient",
                        self.KEY, "--encrypt", "--multifile"], env=self.env, cwd=plain, check=True,
                       input="\n".join(names[:self.ENCRYPTED]) + "\n", text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in names[:self.ENCRYPTED]:
            os.rename(os.path.join(plain, name + ".gpg"), os.path.join(store, name + ".gpg"))
        for i, name in enumerate(names[self.ENCRYPTED:]):
            shutil.copyfile(os.path.join(store, names[i % self.ENCRYPTED] + ".gpg"),
                            os.path.join(store, name + ".gpg"))
        shutil.rmtree(plain)

    def _run(self, argv):
        subprocess.run(argv, env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __exit__(self, *exc):
        if getattr(self, "env", None):
            # The agent that gpg started for this home; it would outlive us.
            subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=self.env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return super().__exit__(*exc)


class KeePassXCDatabase(_ThrowAwayStore):
    """A KeePassXC database (KDBX) with a password, made by `keepassxc-cli
    import` from a KeePass XML file written here: adding 100,000 entries one
    `keepassxc-cli add` at a time would take hours. `import` makes the file
    with the same settings as `keepassxc-cli db-create` (AES-KDF, 1,000,000
    rounds, in KeePassXC 2.7), which are what a user of the command line
    gets; `kdf` says which."""

    PASSWORD = "bench database password"
    name = "bench"  # the database's name, which KeePassXC's window title shows
    prefix = "tavro-bench-kdbx-"

    def _make(self):
        xml = os.path.join(self.dir, "entries.xml")
        with open(xml, "w") as f:
            f.write(self._xml())
        self.path = os.path.join(self.dir, "bench.kdbx")
        self.password_file = os.path.join(self.dir, "password")
        with open(self.password_file, "w") as f:
            f.write(self.PASSWORD + "\n")
        # It asks for the password twice, on standard error even with -q.
        subprocess.run(["keepassxc-cli", "import", "-q", "-p", xml, self.path], check=True,
                       input=f"{self.PASSWORD}\n{self.PASSWORD}\n", text=True, capture_output=True)
        os.remove(xml)
        info = subprocess.run(["keepassxc-cli", "db-info", "-q", self.path], check=True, capture_output=True,
                              input=self.PASSWORD + "\n", text=True).stdout
        self.kdf = next((line.split(":", 1)[1].strip() for line in info.splitlines() if line.startswith("KDF:")),
                        "unknown")

    def _xml(self):
        def uid():
            return base64.b64encode(uuid.uuid4().bytes).decode()

        def field(key, value, protect=False):
            attribute = ' ProtectInMemory="True"' if protect else ""
            return f"<String><Key>{key}</Key><Value{attribute}>{escape(value)}</Value></String>"
        parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<KeePassFile><Meta>'
                 f"<Generator>tavro bench</Generator><DatabaseName>{self.name}</DatabaseName></Meta><Root><Group>"
                 f"<UUID>{uid()}</UUID><Name>Root</Name>"]
        for r in self.records:
            parts.append(f"<Entry><UUID>{uid()}</UUID>{field('Title', r['name'])}{field('UserName', r['username'])}"
                         f"{field('Password', r['password'], True)}{field('URL', r['url'])}</Entry>")
        parts.append("</Group></Root></KeePassFile>\n")
        return "".join(parts)
