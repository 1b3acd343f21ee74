#!/usr/bin/python3
"""How fast the tray window brings a list of 1,000, 10,000 and 100,000 entries to the screen.

    python3 tools/bench-page.py [--build DIR] [--sizes 1000,10000,100000] [--rounds N] [--memory-rounds N]

Runs the tray application of a build configured with TAVRO_AUTOMATION (default
build/) on a private X desktop, its lists fetched from the test vault service
with a real key file (one key per size; the settings file names the size's key
before each sample), its window's own page (WebKitGTK) watched through
WebKitWebDriver. Each sample of each size is taken in turn with the other sizes
(A B C A B C ...), the first round dropped as warm-up:

  ↻ -> painted       a real click (XTest) on the page's ↻ button until the rows
                     of the fresh list are painted: the status line says how
                     many entries there are and a frame has been drawn since.
                     The whole way: the list command fetching from the vault,
                     the reply into the page, its preparation, rendering and
                     the next frame. Timed in the page, from the click's
                     arrival.
  list call          the page's own call `list` with force, as ↻ makes it,
                     until its reply is a value in the page (taken in the same
                     round, just before the click)
  page's share       ↻ -> painted less the list call, round by round: what the
                     page does with the reply
  longest task       the longest stretch in which the page ran no timer between
                     the click and the paint (keys and paints wait that long)
  memory             of the application's process tree in a fresh application
                     with that list shown (WebDriver session ended, two seconds
                     after): private (clean + dirty), PSS, and the pages only
                     the tree maps (bench/memory.py)

Figures are medians with min-max over the samples; targets beside them.
"""

import argparse
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(SOURCE_DIR, "bench"), os.path.join(SOURCE_DIR, "tests", "page"),
                os.path.join(SOURCE_DIR, "tests", "support"), os.path.join(SOURCE_DIR, "tests", "gui", "tray")]

SIZES = [1000, 10000, 100000]
TIME_TARGETS = {1000: 50.0, 10000: 300.0, 100000: 3000.0}   # ms, the page's share
TASK_TARGET = {100000: 250.0}                                 # ms, longest task
CLICK_GAP = 0.5   # s between clicks, more than the double-click time
SYLLABLES = ["ba", "be", "bo", "da", "de", "ka", "ke", "ko", "la", "le", "ma", "mo", "na", "ne",
             "pa", "po", "ra", "re", "sa", "se", "ta", "to", "va", "ve", "wi", "zo", "nk", "el"]


def sample_entries(count, seed=7):
    """Names as people write them: mixed case, some accents, in no order."""
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        word = "".join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(2, 4)))
        name = word.capitalize() + ("" if rnd.random() < 0.6 else " " + rnd.choice(["thuis", "werk", "Bank", "é"]))
        user = rnd.choice(["jan", "admin", "k.de.vries", ""]) + ("@" + word + ".nl" if rnd.random() < 0.5 else "")
        url = "https://" + word + ".example.nl" if rnd.random() < 0.8 else ""
        out.append({"id": i + 1, "name": name, "username": user, "url": url, "password": "x", "updated_at": ""})
    return out


# Arms the page for one click on ↻: notes when the click arrives, keeps a
# timer chain running to find the longest task, and settles __bench.done
# once the status line counts the new list (the page sets it and renders the
# rows in one step) and a frame has been drawn after that.
ARM = r"""
const [want] = arguments;
const status = document.getElementById("status");
const results = document.getElementById("results");
const refresh = document.getElementById("refresh");
const b = { t0: null, listed: null, painted: null, longest: 0, rows: 0 };
let last = 0;
let running = false;
const tick = () => {
  const now = performance.now();
  b.longest = Math.max(b.longest, now - last);
  last = now;
  if (running) setTimeout(tick, 0);
};
const onClick = (ev) => {
  if (!refresh.contains(ev.target)) return;
  window.removeEventListener("click", onClick, true);
  b.t0 = performance.now();
  last = b.t0;
  running = true;
  setTimeout(tick, 0);
};
window.addEventListener("click", onClick, true);
b.done = new Promise((resolve) => {
  const observer = new MutationObserver(() => {
    if (b.t0 === null || status.textContent !== want || !results.querySelector("li")) return;
    observer.disconnect();
    b.listed = performance.now();
    requestAnimationFrame(() => setTimeout(() => {
      b.painted = performance.now();
      running = false;
      b.longest = Math.max(b.longest, b.painted - last);
      b.rows = results.querySelectorAll("li").length;
      resolve();
    }, 0));
  });
  observer.observe(status, { childList: true, characterData: true, subtree: true });
  observer.observe(results, { childList: true, subtree: true });
});
window.__bench = b;
"""

AWAIT_PAINTED = r"""
const done = arguments[arguments.length - 1];
const b = window.__bench;
b.done.then(() => done([b.painted - b.t0, b.longest, b.rows]));
setTimeout(() => { if (b.t0 === null) done(null); }, 5000);
"""

LIST_CALL = r"""
const done = arguments[arguments.length - 1];
const t0 = performance.now();
window.__TAVRO__.invoke("list", { force: true }).then(
  (list) => done([performance.now() - t0, list.length]),
  (e) => done([null, String(e)]));
"""


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit(f"bench-page: waited {timeout} s for {what}")
        time.sleep(0.05)


def status_text(size):
    return f"{size} wachtwoorden beschikbaar"


class Bench:
    def __init__(self, build, sizes):
        from apptest import KeyFile, VaultServer
        from desktop import Desktop
        binary = os.path.join(build, "src", "tavro")
        if not os.path.exists(binary):
            raise SystemExit(f"bench-page: no {binary}; configure with -DTAVRO_AUTOMATION=ON and build first")
        os.environ["TAVRO_BIN"] = binary
        self.sizes = sizes
        self.desktop = Desktop(trayer=True).__enter__()
        self.vault = VaultServer()
        entries = sample_entries(max(sizes))
        self.keys = {}
        for size in sizes:
            key = KeyFile(self.desktop.dir, f"bench-{size}")
            self.vault.grant(key, entries[:size])
            self.keys[size] = key

    def close(self):
        self.vault.stop()
        self.desktop.__exit__(None, None, None)

    def use_size(self, size):
        """The settings name the key that sees `size` entries; every command reads them anew."""
        from apptest import write_settings
        write_settings(self.desktop.env["TAVRO_CONFIG"], server_url=self.vault.url, key_source="file",
                       key_path=self.keys[size].path, agent_key="", clear_seconds=30)

    def start_app(self, size):
        """A fresh application with the list of `size` shown in its window."""
        from desktop import TavroApp
        self.use_size(size)
        app = TavroApp(self.desktop, args=["--show"], webdriver=True)
        app.driver.set_script_timeout(600)
        wait_for(lambda: app.page("document.getElementById('status').textContent") == status_text(size),
                 300, f"the list of {size}")
        return app

    def timing(self, rounds):
        """{size: [(↻ -> painted, list call, longest task)]} in ms, sizes interleaved."""
        from screen import Screen
        from tray_peers import move_pointer
        app = self.start_app(self.sizes[0])
        try:
            screen = Screen(self.desktop.display)
            x, y, _, _ = app.wait_mapped()["client"]
            bx, by = app.page("(() => { const r = document.getElementById('refresh').getBoundingClientRect();"
                              " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
            move_pointer(self.desktop, x + bx, y + by)
            samples = {size: [] for size in self.sizes}
            for round_ in range(rounds + 1):
                for size in self.sizes:
                    self.use_size(size)
                    call, got = app.driver.execute_async_script(LIST_CALL)
                    if got != size:
                        raise SystemExit(f"bench-page: the list call gave {got!r}, not {size} entries")
                    app.driver.execute_script(ARM, status_text(size))
                    time.sleep(CLICK_GAP)
                    screen.click()
                    taken = app.driver.execute_async_script(AWAIT_PAINTED)
                    if taken is None:
                        raise SystemExit("bench-page: the click did not reach the ↻ button")
                    painted, longest, rows = taken
                    if rows == 0:
                        raise SystemExit("bench-page: no rows painted")
                    if round_ > 0:
                        samples[size].append((painted, call, longest))
            return samples
        finally:
            app.stop()

    def memory(self, rounds):
        """The tree's memory per size (bench/memory.py), a fresh application each
        sample, sizes interleaved."""
        from desktop import process_tree
        from memory import tree_memory
        samples = {size: [] for size in self.sizes}
        for round_ in range(rounds + 1):
            for size in self.sizes:
                app = self.start_app(size)
                try:
                    # The automation session would count in the web process.
                    app.driver.quit()
                    app.driver = None
                    time.sleep(2)   # let the page and its collector settle
                    kib = tree_memory(process_tree(app.pid))
                finally:
                    app.stop()
                if round_ > 0:
                    samples[size].append(kib)
        return samples


def reply_mib(size):
    import json
    entries = [{k: v for k, v in e.items() if k != "password"} for e in sample_entries(size)]
    return len(json.dumps(entries, ensure_ascii=False, separators=(",", ":")).encode()) / 2 ** 20


def spread(values, unit, digits=0):
    f = f"{{:.{digits}f}}"
    return f"{f.format(statistics.median(values))} {unit} ({f.format(min(values))}-{f.format(max(values))})"


def report(timing, memory, rounds, memory_rounds):
    print("Timed: a click on ↻ in the tray application's WebKitGTK window until the fresh list's rows are "
          "painted, the page's own list call, and what is left for the page; with the page's longest task "
          "meanwhile and the memory of the process tree.")
    print(f"samples: {rounds} per size for the times, {memory_rounds} per size for memory "
          "(sizes interleaved, one warm-up round dropped); median (min-max)")
    print(f"{'entries':>8}  {'reply MiB':>9}  {'↻ -> painted':>22}  {'list call':>22}  {'page share':>22}  "
          f"{'longest task':>20}")
    for size in timing:
        painted = [p for p, _, _ in timing[size]]
        calls = [c for _, c, _ in timing[size]]
        share = [p - c for p, c, _ in timing[size]]
        tasks = [t for _, _, t in timing[size]]
        print(f"{size:>8}  {reply_mib(size):>9.1f}  {spread(painted, 'ms'):>22}  {spread(calls, 'ms'):>22}  "
              f"{spread(share, 'ms'):>22}  {spread(tasks, 'ms'):>20}")
    print("targets: the page's share " + ", ".join(f"{s}: {t:.0f} ms" for s, t in TIME_TARGETS.items())
          + "; longest task at 100000: 250 ms")
    if not memory:
        return
    print(f"\n{'entries':>8}  {'private MiB':>18}  {'PSS MiB':>18}  {'only the tree MiB':>18}")
    for size in memory:
        columns = [spread([m[kind] / 1024 for m in memory[size]], "") for kind in ("private", "pss", "tree")]
        print(f"{size:>8}  " + "  ".join(f"{c:>18}" for c in columns))
    print("target: memory at 100000 <= 2 x memory at 1000 + 3 x reply size")
    if 1000 in memory and 100000 in memory:
        for kind, label in (("private", "private"), ("tree", "only the tree")):
            at = {s: statistics.median(m[kind] for m in memory[s]) / 1024 for s in (1000, 100000)}
            limit = 2 * at[1000] + 3 * reply_mib(100000)
            print(f"memory at 100000, {label}: {at[100000]:.0f} MiB against a limit of {limit:.0f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--sizes", default=",".join(str(s) for s in SIZES))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--memory-rounds", type=int, default=3)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    bench = Bench(args.build, sizes)
    try:
        timing = bench.timing(args.rounds)
        memory = bench.memory(args.memory_rounds) if args.memory_rounds > 0 else {}
    finally:
        bench.close()
    report(timing, memory, args.rounds, args.memory_rounds)


if __name__ == "__main__":
    main()
