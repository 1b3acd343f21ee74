#!/usr/bin/python3
"""How fast the tray window shows a list of 1,000, 10,000 and 100,000 entries.

    python3 tools/bench-page.py [--build DIR] [--sizes 1000,10000,100000] [--rounds N] [--memory-rounds N]

Runs the tray application of a build configured with TAVRO_AUTOMATION (default
build/) on a private X desktop, its lists fetched from the test vault service
with a real key file, and drives the window's own page (WebKitGTK) through
WebKitWebDriver. Three measures, each sample of each size taken in turn with
the other sizes (A B C A B C ...), the first round dropped as warm-up:

  reply -> painted   a list reply already in the page (fetched once through
                     the page's own call) handed to the page as its list, until
                     its rows are painted: the page's preparation and rendering
                     and the next frame
  longest task       the longest stretch in which the page ran no timer while
                     doing the above (keys and paints wait that long)
  private memory     Private_Clean + Private_Dirty of /proc/PID/smaps_rollup
                     summed over the application's process tree, in a fresh
                     application with that list shown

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
sys.path[:0] = [os.path.join(SOURCE_DIR, "tests", "page"), os.path.join(SOURCE_DIR, "tests", "support")]

SIZES = [1000, 10000, 100000]
TIME_TARGETS = {1000: 50.0, 10000: 300.0, 100000: 3000.0}   # ms, reply -> painted
TASK_TARGET = {100000: 250.0}                                 # ms, longest task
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


# Fetches the list the back end holds now and keeps the reply in the page.
KEEP_REPLY = r"""
const [size, done] = arguments;
window.__lists = window.__lists || {};
window.__TAVRO__.invoke("list", { force: false }).then(
  (list) => { window.__lists[size] = list; done(list.length); },
  (e) => done(String(e)));
"""

# One sample: the kept reply becomes the page's list; a timer chain notes the
# longest stretch without a timer turn; "painted" is a task after the next frame.
SAMPLE = r"""
const [size, done] = arguments;
const q = document.getElementById("q");
q.value = "";
let last = performance.now();
let longest = 0;
let running = true;
const tick = () => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
  if (running) setTimeout(tick, 0);
};
setTimeout(tick, 0);
const t0 = performance.now();
showList(window.__lists[size]).then(() => requestAnimationFrame(() => setTimeout(() => {
  const t1 = performance.now();
  running = false;
  longest = Math.max(longest, t1 - last);
  const rows = document.querySelectorAll("#results > li").length;
  done([t1 - t0, longest, rows]);
}, 0)));
"""


def private_memory_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        total += int(line.split()[1])
        except OSError:
            pass   # ended meanwhile
    return total


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit(f"bench-page: waited {timeout} s for {what}")
        time.sleep(0.05)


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

    def start_app(self, size):
        """A fresh application with the list of `size` shown in its window."""
        from apptest import write_settings
        from desktop import TavroApp
        write_settings(self.desktop.env["TAVRO_CONFIG"], server_url=self.vault.url, key_source="file",
                       key_path=self.keys[size].path, agent_key="", clear_seconds=30)
        app = TavroApp(self.desktop, args=["--show"], webdriver=True)
        app.driver.set_script_timeout(600)
        wait_for(lambda: app.driver.execute_script("return document.getElementById('status').textContent")
                 == f"{size} wachtwoorden beschikbaar", 300, f"the list of {size}")
        return app

    def timing(self, rounds):
        """(reply -> painted, longest task) samples per size, sizes interleaved."""
        app = self.start_app(self.sizes[0])
        try:
            from apptest import write_settings
            for size in self.sizes:
                write_settings(self.desktop.env["TAVRO_CONFIG"], server_url=self.vault.url, key_source="file",
                               key_path=self.keys[size].path, agent_key="", clear_seconds=30)
                app.driver.execute_script("document.getElementById('refresh').click()")
                wait_for(lambda: app.driver.execute_script("return document.getElementById('status').textContent")
                         == f"{size} wachtwoorden beschikbaar", 300, f"the list of {size}")
                got = app.driver.execute_async_script(KEEP_REPLY, size)
                if got != size:
                    raise SystemExit(f"bench-page: the list reply held {got!r}, not {size} entries")
            samples = {size: [] for size in self.sizes}
            for round_ in range(rounds + 1):
                for size in self.sizes:
                    took, longest, rows = app.driver.execute_async_script(SAMPLE, size)
                    if rows == 0:
                        raise SystemExit("bench-page: no rows painted")
                    if round_ > 0:
                        samples[size].append((took, longest))
            return samples
        finally:
            app.stop()

    def memory(self, rounds):
        """Private memory of the tree per size, a fresh application each sample, sizes interleaved."""
        from desktop import process_tree
        samples = {size: [] for size in self.sizes}
        for round_ in range(rounds + 1):
            for size in self.sizes:
                app = self.start_app(size)
                try:
                    time.sleep(2)   # let the page and its collector settle
                    kib = private_memory_kib(process_tree(app.pid))
                finally:
                    app.stop()
                if round_ > 0:
                    samples[size].append(kib / 1024)
        return samples


def reply_mib(size):
    import json
    entries = [{k: v for k, v in e.items() if k != "password"} for e in sample_entries(size)]
    return len(json.dumps(entries, ensure_ascii=False, separators=(",", ":")).encode()) / 2 ** 20


def spread(values, unit, digits=0):
    f = f"{{:.{digits}f}}"
    return f"{f.format(statistics.median(values))} {unit} ({f.format(min(values))}-{f.format(max(values))})"


def report(timing, memory, rounds, memory_rounds):
    print("Timed: a list reply handed to the page until its rows are painted, in the tray application's "
          "WebKitGTK window; with the page's longest task meanwhile and the private memory of the process tree.")
    print(f"samples: {rounds} per size for the times, {memory_rounds} per size for memory "
          "(sizes interleaved, one warm-up round dropped); median (min-max)")
    print(f"{'entries':>8}  {'reply MiB':>9}  {'reply -> painted':>26}  {'longest task':>24}  {'private memory':>24}")
    for size in timing:
        times = [t for t, _ in timing[size]]
        tasks = [l for _, l in timing[size]]
        mem = memory.get(size)
        print(f"{size:>8}  {reply_mib(size):>9.1f}  {spread(times, 'ms'):>26}  {spread(tasks, 'ms'):>24}  "
              f"{spread(mem, 'MiB') if mem else '-':>24}")
    print("targets: reply -> painted " + ", ".join(f"{s}: {t:.0f} ms" for s, t in TIME_TARGETS.items())
          + "; longest task at 100000: 250 ms; memory at 100000 <= 2 x memory at 1000 + 3 x reply size")
    if 1000 in memory and 100000 in memory:
        limit = 2 * statistics.median(memory[1000]) + 3 * reply_mib(100000)
        print(f"memory at 100000: {statistics.median(memory[100000]):.0f} MiB against a limit of {limit:.0f} MiB")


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
