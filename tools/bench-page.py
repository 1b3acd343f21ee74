#!/usr/bin/python3
"""How fast the tray window brings a list of 1,000, 10,000 and 100,000 entries to the screen, and what it holds after.

    python3 tools/bench-page.py [--build DIR] [--sizes 1000,10000,100000] [--rounds N] [--memory-rounds N]

Runs the tray application of a build configured with TAVRO_AUTOMATION (default
build/) on a private X desktop, its lists fetched from the test vault service
with a real key file (one key per size; the settings file names the size's key
before its samples), its window's own page (WebKitGTK) watched through
WebKitWebDriver. Each size's samples are taken in turn with the other sizes'
(A B C A B C ...), the first round dropped as warm-up. Per size and round:

  list call, changed  the vault gains an entry; the page's own call `list` with
                      force, as ↻ makes it, until its reply is a value in the
                      page: the fetch, the whole list sent and read
  ↻ changed           the vault gains another entry; a real click (XTest) on
                      the page's ↻ button until the rows of the fresh list are
                      painted: the status line counts its entries and a frame
                      has been drawn since. The whole way: the list command
                      fetching from the vault, the reply into the page, its
                      preparation, rendering and the next frame. Timed in the
                      page, from the click's arrival.
  ↻ unchanged         ↻ once more, the vault's list as it was
  cache hit           the window hidden, then shown by a real click on the tray
                      icon: the page's `list` without force, which the tray
                      answers from its 60-second cache, until the list is
                      painted; timed in the page from the show's event
  longest task        the longest stretch in which the page ran no timer,
                      from the click (or the event) to the paint: keys and
                      paints wait that long. The longest of the three.

Memory: the private memory (Private_Clean + Private_Dirty of
/proc/PID/smaps_rollup) summed over the application's process tree (the tray
process and its WebKit processes), of a fresh application per size and round:

  idle                the page loaded, the window hidden, the key seeing no
                      entries (the start's own list call answered)
  first               the window shown by a click on the tray icon, the key
                      changed to the size's, ↻: the first large list
  changed             the vault gains an entry, ↻
  unchanged           ↻ once more

each taken once it has settled: sampled every second from the paint, the
first sample at least SETTLE_MIN s after it at which the last SETTLE_STILL s
of samples lie within SETTLE_SPREAD MiB (WebKit lets go of the copies of a
send some ten seconds after it), at most SETTLE_MAX s. The target at 100,000:
each after a refresh at most 2 x idle + 3 x the reply's size.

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
sys.path[:0] = [os.path.join(SOURCE_DIR, "bench"), os.path.join(SOURCE_DIR, "tests", "support")]

SIZES = [1000, 10000, 100000]
TARGET_SIZE = 100000
REFRESH_TARGET = 1500.0   # ms, ↻ -> painted at TARGET_SIZE
CACHE_HIT_TARGET = 300.0  # ms, cache hit -> painted at TARGET_SIZE
TASK_TARGET = 100.0       # ms, the longest task at TARGET_SIZE
CLICK_GAP = 0.5   # s between clicks, more than the double-click time
SETTLE_MIN = 15   # s after the paint
SETTLE_STILL = 10
SETTLE_SPREAD = 1.0   # MiB
SETTLE_MAX = 60
SYLLABLES = ["ba", "be", "bo", "da", "de", "ka", "ke", "ko", "la", "le", "ma", "mo", "na", "ne",
             "pa", "po", "ra", "re", "sa", "se", "ta", "to", "va", "ve", "wi", "zo", "nk", "el"]
TIMINGS = ("changed", "unchanged", "cache hit")
MEMORY_STEPS = ("idle", "first", "changed", "unchanged")


def sample_entries(count, seed=7, first_id=1):
    """Names as people write them: mixed case, some accents, in no order."""
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        word = "".join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(2, 4)))
        name = word.capitalize() + ("" if rnd.random() < 0.6 else " " + rnd.choice(["thuis", "werk", "Bank", "é"]))
        user = rnd.choice(["jan", "admin", "k.de.vries", ""]) + ("@" + word + ".nl" if rnd.random() < 0.5 else "")
        url = "https://" + word + ".example.nl" if rnd.random() < 0.8 else ""
        out.append({"id": first_id + i, "name": name, "username": user, "url": url, "password": "x",
                    "updated_at": ""})
    return out


# Arms the page for one click on ↻ (or, with "open", for the show's event):
# notes when it arrives, keeps a timer chain running to find the longest
# task, and settles __bench.done once the status line counts the new list
# (the page sets it and renders the rows in one step) and a frame has been
# drawn after that. Ends once the page listens.
ARM = r"""
const [want, by, done] = arguments;
const status = document.getElementById("status");
const results = document.getElementById("results");
const refresh = document.getElementById("refresh");
const b = { t0: null, listed: null, painted: null, longest: 0, rows: 0, stop: () => {} };
let last = 0;
let running = false;
const tick = () => {
  const now = performance.now();
  b.longest = Math.max(b.longest, now - last);
  last = now;
  if (running) setTimeout(tick, 0);
};
const start = () => {
  b.t0 = performance.now();
  last = b.t0;
  running = true;
  setTimeout(tick, 0);
};
const onClick = (ev) => {
  if (!refresh.contains(ev.target)) return;
  window.removeEventListener("click", onClick, true);
  start();
};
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
      b.stop();
      resolve();
    }, 0));
  });
  observer.observe(status, { childList: true, characterData: true, subtree: true });
  observer.observe(results, { childList: true, subtree: true });
});
window.__bench = b;
if (by === "open") {
  // Runs after the page's own listener, which was there first.
  let started = false;
  window.__TAVRO__.listen("tavro-open", () => { if (!started) { started = true; start(); } })
    .then((stop) => { b.stop = stop; done(true); }, (e) => done(String(e)));
} else {
  window.addEventListener("click", onClick, true);
  done(true);
}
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

BUTTON_CENTRE = ("(() => { const r = document.getElementById('refresh').getBoundingClientRect();"
                 " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit(f"bench-page: waited {timeout} s for {what}")
        time.sleep(0.05)


def status_text(count):
    return f"{count} wachtwoorden beschikbaar"


class Bench:
    def __init__(self, build, sizes):
        from vault_peers import KeyFile, VaultServer
        from desktop import Desktop
        binary = os.path.join(build, "src", "tavro")
        if not os.path.exists(binary):
            raise SystemExit(f"bench-page: no {binary}; configure with -DTAVRO_AUTOMATION=ON and build first")
        os.environ["TAVRO_BIN"] = binary
        self.sizes = sizes
        self.desktop = Desktop(trayer=True).__enter__()
        self.vault = VaultServer()
        self.entries = sample_entries(max(sizes))
        self.keys = {}
        self.counts = {}
        self.added = 0
        self.keys[0] = KeyFile(self.desktop.dir, "bench-none")
        self.vault.grant(self.keys[0], [])
        for size in sizes:
            self.keys[size] = KeyFile(self.desktop.dir, f"bench-{size}")
        self.reset_lists()

    def reset_lists(self):
        """Every size's key sees the first `size` sample entries; keys granted
        anew get a fresh record in the vault."""
        from vault_peers import KeyFile
        for size in self.sizes:
            self.keys[size] = KeyFile(self.desktop.dir, f"bench-{size}-{self.added}")
            self.vault.grant(self.keys[size], self.entries[:size])
            self.counts[size] = size

    def close(self):
        self.vault.stop()
        self.desktop.__exit__(None, None, None)

    def use_size(self, size):
        """The settings name the key that sees `size` entries (0: none); every command reads them anew."""
        from vault_peers import write_settings
        write_settings(self.desktop.env["TAVRO_CONFIG"], server_url=self.vault.url, key_source="file",
                       key_path=self.keys[size].path, agent_key="", clear_seconds=30)

    def add_entry(self, size):
        """The vault gains one entry for the size's key, at the end of its list."""
        self.added += 1
        extra = sample_entries(1, seed=1000 + self.added, first_id=10_000_000 + self.added)
        self.vault.grant(self.keys[size], extra)
        self.counts[size] += 1

    def start_app(self, size, show):
        """A fresh application, its key seeing `size` entries, once its page shows them."""
        from desktop import TavroApp
        self.use_size(size)
        app = TavroApp(self.desktop, args=["--show"] if show else [], webdriver=True)
        app.driver.set_script_timeout(600)
        count = self.counts.get(size, 0)
        wait_for(lambda: app.page("document.getElementById('status').textContent") == status_text(count),
                 300, f"the list of {count}")
        return app


class Window:
    """The application's window and tray icon, clicked from outside."""

    def __init__(self, bench, app):
        from screen import Screen
        self.desktop = bench.desktop
        self.app = app
        self.screen = Screen(self.desktop.display)
        self.icon = app.xembed_icon()
        self.button = None

    def click_at(self, x, y):
        from icon_peers import move_pointer
        move_pointer(self.desktop, x, y)
        time.sleep(CLICK_GAP)
        self.screen.click()

    def shown(self):
        x, y, _, _ = self.app.wait_mapped()["client"]
        if self.button is None:
            self.button = self.app.page(BUTTON_CENTRE)
        return x, y

    def show_by_icon(self):
        x, y, w, h = self.icon
        self.click_at(x + w // 2, y + h // 2)
        return self.shown()

    def hide(self):
        self.app.page("window.__TAVRO__.invoke('hide')")
        self.app.wait_mapped(mapped=False)

    def timed(self, want, act, by="click"):
        """(ms to painted, longest task ms) of what act() starts."""
        armed = self.app.driver.execute_async_script(ARM, want, by)
        if armed is not True:
            raise SystemExit(f"bench-page: the page could not be armed: {armed}")
        act()
        taken = self.app.driver.execute_async_script(AWAIT_PAINTED)
        if taken is None:
            raise SystemExit(f"bench-page: the {by} did not reach the page")
        painted, longest, rows = taken
        if rows == 0:
            raise SystemExit("bench-page: no rows painted")
        return painted, longest

    def refresh(self, want):
        x, y = self.shown()
        bx, by = self.button
        return self.timed(want, lambda: self.click_at(x + bx, y + by))

    def reopen(self, want):
        self.hide()
        return self.timed(want, self.show_by_icon, by="open")


def timing(bench, rounds):
    """{size: {measure: [ms]}}, sizes interleaved."""
    sizes = bench.sizes
    app = bench.start_app(sizes[0], show=True)
    try:
        window = Window(bench, app)
        samples = {size: {m: [] for m in (*TIMINGS, "list call", "task")} for size in sizes}
        for round_ in range(rounds + 1):
            for size in sizes:
                bench.use_size(size)
                bench.add_entry(size)
                call, got = app.driver.execute_async_script(LIST_CALL)
                if got != bench.counts[size]:
                    raise SystemExit(f"bench-page: the list call gave {got!r}, not {bench.counts[size]} entries")
                bench.add_entry(size)
                want = status_text(bench.counts[size])
                taken = {"changed": window.refresh(want), "unchanged": window.refresh(want),
                         "cache hit": window.reopen(want)}
                if round_ == 0:
                    continue
                for measure, (painted, _) in taken.items():
                    samples[size][measure].append(painted)
                samples[size]["list call"].append(call)
                samples[size]["task"].append(max(task for _, task in taken.values()))
        return samples
    finally:
        app.stop()


def tree_private(pid):
    """MiB: the tree's private memory, and the tray process's, the web
    processes' and the network process's shares."""
    from desktop import process_tree
    from memory import private_memory
    kib = private_memory(process_tree(pid))
    parts = {"ui": 0, "web": 0, "network": 0}
    for name, private in kib["processes"].items():
        kind = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name.split("[")[0], "ui")
        parts[kind] += private / 1024
    return {"total": kib["private"] / 1024, **parts}


def settled(pid):
    """The tree's memory once it has settled (see the docstring), and the
    highest total seen meanwhile."""
    taken, peak = [], 0.0
    start = time.monotonic()
    while True:
        m = tree_private(pid)
        taken.append(m)
        peak = max(peak, m["total"])
        elapsed = time.monotonic() - start
        still = [t["total"] for t in taken[-SETTLE_STILL:]]
        if elapsed >= SETTLE_MAX or (elapsed >= SETTLE_MIN and len(still) == SETTLE_STILL
                                     and max(still) - min(still) <= SETTLE_SPREAD):
            return {**m, "peak": peak}
        time.sleep(max(0.0, start + len(taken) - time.monotonic()))


def memory(bench, rounds):
    """{size: {step: [tree_private with peak]}}, a fresh application per
    size and round, sizes interleaved."""
    samples = {size: {step: [] for step in MEMORY_STEPS} for size in bench.sizes}
    for round_ in range(rounds):
        for size in bench.sizes:
            app = bench.start_app(0, show=False)
            try:
                window = Window(bench, app)
                taken = {"idle": settled(app.pid)}
                window.show_by_icon()
                bench.use_size(size)
                want = status_text(bench.counts[size])
                window.refresh(want)
                taken["first"] = settled(app.pid)
                bench.add_entry(size)
                window.refresh(status_text(bench.counts[size]))
                taken["changed"] = settled(app.pid)
                window.refresh(status_text(bench.counts[size]))
                taken["unchanged"] = settled(app.pid)
            finally:
                app.stop()
            for step, m in taken.items():
                samples[size][step].append(m)
    return samples


def reply_mib(size):
    import json
    entries = [{k: v for k, v in e.items() if k != "password"} for e in sample_entries(size)]
    return len(json.dumps(entries, ensure_ascii=False, separators=(",", ":")).encode()) / 2 ** 20


def spread(values, unit, digits=0):
    f = f"{{:.{digits}f}}"
    return f"{f.format(statistics.median(values))} {unit} ({f.format(min(values))}-{f.format(max(values))})"


def report_timing(timing, rounds):
    print("Timed: a click on ↻ in the tray application's WebKitGTK window until the fresh list's rows are "
          "painted, the vault's list changed since the last fetch and not; the window shown again from the "
          "tray icon until the list from the tray's cache is painted; the page's own list call of a changed "
          "list; the page's longest task meanwhile.")
    print(f"samples: {rounds} per size (sizes interleaved, one warm-up round dropped); median (min-max)")
    print(f"{'entries':>8}  {'reply MiB':>9}  {'↻ changed':>20}  {'↻ unchanged':>20}  {'cache hit':>20}  "
          f"{'list call, changed':>20}  {'longest task':>18}")
    for size, s in timing.items():
        print(f"{size:>8}  {reply_mib(size):>9.1f}  " + "  ".join(
            f"{spread(s[m], 'ms'):>20}" for m in (*TIMINGS, "list call")) + f"  {spread(s['task'], 'ms'):>18}")
    print(f"targets at {TARGET_SIZE}: ↻ -> painted <= {REFRESH_TARGET:.0f} ms, cache hit -> painted <= "
          f"{CACHE_HIT_TARGET:.0f} ms, no task over {TASK_TARGET:.0f} ms")
    if TARGET_SIZE in timing:
        s = timing[TARGET_SIZE]
        worst = {"↻": max(max(s["changed"]), max(s["unchanged"])), "cache hit": max(s["cache hit"]),
                 "task": max(s["task"])}
        met = (worst["↻"] <= REFRESH_TARGET and worst["cache hit"] <= CACHE_HIT_TARGET
               and worst["task"] <= TASK_TARGET)
        print(f"at {TARGET_SIZE}, the slowest sample: ↻ {worst['↻']:.0f} ms, cache hit {worst['cache hit']:.0f} ms, "
              f"longest task {worst['task']:.0f} ms: " + ("targets met" if met else "targets NOT met"))


def report_memory(memory, rounds):
    print(f"\nMemory of the process tree, private MiB (Private_Clean + Private_Dirty); {rounds} fresh "
          "application(s) per size; median (min-max); settled, the peak meanwhile in brackets")
    print(f"{'entries':>8}  " + "  ".join(f"{step:>24}" for step in MEMORY_STEPS) + f"  {'limit':>7}")
    for size, s in memory.items():
        idle = statistics.median(m["total"] for m in s["idle"])
        limit = 2 * idle + 3 * reply_mib(size)
        cells = []
        for step in MEMORY_STEPS:
            cell = spread([m["total"] for m in s[step]], "")
            if step != "idle":
                cell += f" [{statistics.median(m['peak'] for m in s[step]):.0f}]"
            cells.append(f"{cell:>24}")
        print(f"{size:>8}  " + "  ".join(cells) + f"  {limit:>7.0f}")
    print("by process, median MiB (tray / web / network): " + "; ".join(
        f"{size} {step} " + " / ".join(f"{statistics.median(m[p] for m in s[step]):.0f}"
                                         for p in ("ui", "web", "network"))
        for size, s in memory.items() for step in ("idle", "changed")))
    print(f"target at {TARGET_SIZE}: after a refresh <= 2 x idle + 3 x the reply's size (the limit)")
    if TARGET_SIZE in memory:
        s = memory[TARGET_SIZE]
        over = [(step, m["total"], 2 * i["total"] + 3 * reply_mib(TARGET_SIZE))
                for step in MEMORY_STEPS[1:] for m, i in zip(s[step], s["idle"])]
        worst = max(over, key=lambda o: o[1] - o[2])
        print(f"at {TARGET_SIZE}, the sample furthest up against its limit: {worst[0]} {worst[1]:.0f} MiB against "
              f"{worst[2]:.0f} MiB: " + ("target met" if all(t <= lim for _, t, lim in over) else "target NOT met"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--sizes", default=",".join(str(s) for s in SIZES))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--memory-rounds", type=int, default=2)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    bench = Bench(args.build, sizes)
    try:
        times = timing(bench, args.rounds) if args.rounds > 0 else {}
        bench.reset_lists()
        held = memory(bench, args.memory_rounds) if args.memory_rounds > 0 else {}
    finally:
        bench.close()
    if times:
        report_timing(times, args.rounds)
    if held:
        report_memory(held, args.memory_rounds)


if __name__ == "__main__":
    main()
