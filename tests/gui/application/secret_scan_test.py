"""What the tray process keeps of the secrets once it is done with them: the
application on a private desktop, a passphrase-protected key unlocked by
typing into the page's dialog with real X key events, one password copied,
pasted and cleared; then a scan of the tray process's memory, every thread's
stack whole. The passphrase may stay in the one cached copy, the password
nowhere, and no piece of either anywhere else.

The first copy starts the clipboard service, and the worker that runs it
waits for the service's answer when the X server is slower than the
worker, which on a busy machine is the usual case. Its vector registers
still hold pieces of the vault's reply then, and what saves them on its
stack at that moment leaves those pieces there: the dynamic linker, when
that wait is the process's first call of the function it makes (whether it
is depends on the other threads), or the kernel, when a signal arrives.
Here the X server is held still until the worker waits, and a signal that
the C library ignores when another process sends it (its set-id one) makes
the kernel save the registers, so that every run leaves the same pieces.

The page's own strings are kept by WebKit out of the program's reach; both
secrets hold a character outside ASCII, so those strings (Latin-1 or UTF-16
inside the engine) do not match the UTF-8 bytes searched for here. The
secrets never pass through WebDriver, whose messages the tray process also
receives. Run without sanitizers only: their allocators keep freed blocks
aside unwiped on purpose."""

import collections
import ctypes
import os
import time
import unittest

from desktop import TavroApp, module_desktop
from memory_scan import count_in_process, pieces
from vault_peers import KeyFile, VaultServer, write_settings

PASSPHRASE = "zeven géiten 8472"
PASSWORD = "wachtwoord-ünïek-55713"
CLEAR_SECONDS = 2
# The task runtime's workers: the cores, at least 2, at most 8.
WORKERS = min(max(os.cpu_count() or 0, 2), 8)
SYSCALL_FUTEX = "202"
SYS_TGKILL = 234
# The C library's signal for set-id calls across threads (the kernel's first
# real-time signal plus one); its handler does nothing when the signal comes
# from another process.
SIGSETXID = 33

desktop = app = vault = key = None


def setUpModule():
    global desktop, app, vault, key
    desktop = module_desktop(trayer=True)
    key = KeyFile(desktop.dir, "protected", PASSPHRASE)
    vault = VaultServer()
    unittest.addModuleCleanup(vault.stop)
    vault.grant(key, [{"id": 1, "name": "Bank", "username": "jan", "url": "https://bank.example.nl",
                       "password": PASSWORD, "updated_at": ""},
                      {"id": 2, "name": "Webmail", "username": "jan", "url": "", "password": "ander",
                       "updated_at": ""}])
    write_settings(desktop.env["TAVRO_CONFIG"], server_url=vault.url, key_source="file", key_path=key.path,
                   agent_key="", clear_seconds=CLEAR_SECONDS)
    app = TavroApp(desktop, args=["--show"], webdriver=True)
    unittest.addModuleCleanup(app.stop)


def js(expr):
    return app.driver.execute_script("return (" + expr + ");")


def wait(expr, timeout=20):
    return desktop.wait_for(lambda: js(expr), timeout=timeout, what=expr)


def click(element_id):
    """A real pointer click on an element of the page, as a person makes it."""
    rect = js(f"document.getElementById('{element_id}').getBoundingClientRect().toJSON()")
    x, y, _, _ = app.window_state()["client"]
    desktop.xdotool("mousemove", str(int(x + rect["x"] + rect["width"] / 2)),
                    str(int(y + rect["y"] + rect["height"] / 2)), "click", "1")


def type_passphrase():
    """Typed into the dialog with X key events; only its length is read back
    (WebDriver would carry the text through the tray process). A key lost
    while xdotool remaps the keyboard for "é" is typed again."""
    for _ in range(3):
        click("modal-input")
        wait("document.activeElement.id === 'modal-input'")
        js("(document.getElementById('modal-input').value = '', 0)")
        desktop.xdotool("type", "--delay", "30", PASSPHRASE)
        if js("document.getElementById('modal-input').value.length") == len(PASSPHRASE):
            return
    raise AssertionError("the passphrase could not be typed into the dialog")


def futex_sleepers(pid):
    """{thread id: how far below its stack's top it sleeps} for the threads
    of pid asleep in a futex (a lock, a condition, a future)."""
    tops = []
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            start, end = (int(x, 16) for x in line.split()[0].split("-"))
            tops.append((start, end))
    depths = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            continue  # the thread has ended
        if len(fields) < 3 or fields[0] != SYSCALL_FUTEX:
            continue
        sp = int(fields[-2], 16)
        depths.update({int(tid): end - sp for start, end in tops if start <= sp < end})
    return depths


def idle_workers(pid):
    """The workers, once all of them wait for a task: as many threads asleep
    at one and the same depth (their loop's)."""
    by_depth = collections.defaultdict(set)
    for tid, depth in futex_sleepers(pid).items():
        by_depth[depth].add(tid)
    depth, tids = max(by_depth.items(), key=lambda item: len(item[1]), default=(0, set()))
    return (depth, tids) if len(tids) == WORKERS else None


def worker_in_a_task_waits(pid, idle):
    """A worker asleep below its loop, inside a task, waiting: its id."""
    depth, tids = idle
    return next((tid for tid, d in futex_sleepers(pid).items() if tid in tids and d > depth), None)


def signal_state(pid, tid, number):
    """Whether the process has a handler for the signal, and whether it is
    pending for the thread."""
    with open(f"/proc/{pid}/task/{tid}/status") as f:
        fields = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
    bit = 1 << (number - 1)
    return bool(int(fields["SigCgt"], 16) & bit), bool(int(fields["SigPnd"], 16) & bit)


def save_registers_on_its_stack(pid, tid, idle):
    """A signal with a handler, for the kernel to save the thread's registers
    on its stack; back once it is handled and the thread waits again."""
    handled, _ = signal_state(pid, tid, SIGSETXID)
    if not handled:
        raise AssertionError(f"signal {SIGSETXID} has no handler in the tray process")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(SYS_TGKILL, pid, tid, SIGSETXID) != 0:
        raise OSError(ctypes.get_errno(), "tgkill")
    desktop.wait_for(lambda: not signal_state(pid, tid, SIGSETXID)[1] and worker_in_a_task_waits(pid, idle) == tid,
                     what="the signal handled")


class SecretsLeftBehind(unittest.TestCase):
    def test_after_unlock_copy_and_clear_only_the_cached_passphrase_is_left(self):
        app.wait_mapped(True)
        wait("!document.getElementById('modal').hidden")
        type_passphrase()
        desktop.xdotool("key", "Return")
        wait("document.getElementById('status').textContent === '2 wachtwoorden beschikbaar'")
        idle = desktop.wait_for(lambda: idle_workers(app.pid), what="every worker waiting for a task")
        with desktop.x_server_held():
            app.driver.execute_script("document.querySelector('#results > li .copy').click()")
            worker = desktop.wait_for(lambda: worker_in_a_task_waits(app.pid, idle),
                                      what="the copy's worker waiting for the clipboard service")
            save_registers_on_its_stack(app.pid, worker, idle)
        wait("document.getElementById('status').className === 'status ok'")
        pasted = desktop.run(["xclip", "-selection", "clipboard", "-o"], check=False).stdout
        self.assertEqual(pasted, PASSWORD)
        time.sleep(CLEAR_SECONDS + 1)
        after = desktop.run(["xclip", "-selection", "clipboard", "-o"], check=False).stdout
        self.assertNotEqual(after, PASSWORD, "the clipboard was cleared")

        password, passphrase = PASSWORD.encode(), PASSPHRASE.encode()
        counts = count_in_process(app.pid, [password, passphrase, *pieces(password), *pieces(passphrase)])
        self.assertEqual(counts[password], 0, "copies of the password in the tray process")
        self.assertEqual(counts[passphrase], 1, "copies of the passphrase besides the cached one")
        self.assertEqual({p: counts[p] for p in pieces(password)}, dict.fromkeys(pieces(password), 0),
                         "pieces of the password in the tray process")
        self.assertEqual({p: counts[p] for p in pieces(passphrase)}, dict.fromkeys(pieces(passphrase), 1),
                         "pieces of the passphrase outside its cached copy")


if __name__ == "__main__":
    unittest.main(verbosity=2)
