"""What every benchmark script shares: the sides of a comparison timed in
turn (A B A B ...) after warm-up runs that are dropped, processes timed from
spawn to exit, and figures given as median with min-max and sample count.

Each script prints its own table, and adds its rows to the file named by
BENCH_ROWS (tab-separated) when that is set, which is how tools/bench.sh
collects one table from them all.
"""

import os
import select
import shutil
import statistics
import sys
import time


def say_timed(what):
    """The line at the top of a benchmark's output: what its figures time."""
    print("timed: " + what, flush=True)


# ---- taking samples

def interleave(sides, runs, warmup):
    """sides: [(name, take)] where take() returns one sample. Every side is
    taken once per round, in the given order, for warmup rounds that are
    dropped and then runs rounds that are kept: {name: [samples]}."""
    samples = {name: [] for name, _ in sides}
    for round_number in range(warmup + runs):
        for name, take in sides:
            value = take()
            if round_number >= warmup:
                samples[name].append(value)
    return samples


def _program(argv0):
    path = shutil.which(argv0)
    if path is None:
        raise SystemExit(f"bench: {argv0} is not installed")
    return path


def time_process(argv, env=None, stdin_path="/dev/null"):
    """Seconds from spawning argv to its exit; its output goes nowhere. A
    failing run ends the benchmark: a figure of a failure is no figure."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]
    program = _program(argv[0])
    start = time.perf_counter()
    pid = os.posix_spawn(program, argv, os.environ if env is None else env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"bench: {' '.join(argv)} failed ({os.waitstatus_to_exitcode(status)})")
    return elapsed


def time_on_terminal(argv, answers=(), env=None, timeout=60):
    """Seconds from starting argv on a terminal of its own (a pseudo-terminal,
    its controlling one) to its exit, answering each prompt in answers
    [(prompt bytes, reply bytes)] as a person would: once it has been shown.
    Returns (seconds, everything it wrote)."""
    program = _program(argv[0])
    environment = os.environ if env is None else env
    start = time.perf_counter()
    pid, fd = os.forkpty()
    if pid == 0:
        try:
            os.execve(program, argv, environment)
        finally:
            os._exit(127)
    written = b""
    pending = list(answers)
    deadline = start + timeout
    try:
        while True:
            left = deadline - time.perf_counter()
            if left <= 0:
                os.kill(pid, 9)
                raise SystemExit(f"bench: {' '.join(argv)} did not end within {timeout} s")
            if not select.select([fd], [], [], left)[0]:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the terminal closes with its last process
                chunk = b""
            if not chunk:
                break
            written += chunk
            if pending and pending[0][0] in written:
                os.write(fd, pending.pop(0)[1])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"bench: {' '.join(argv)} failed: {written.decode(errors='replace')}")
    return elapsed, written


# ---- figures

class Figure:
    """Samples of one measure, summarised; unit is the printed unit and scale
    its size in the samples' unit (seconds to ms: "ms", 1e-3)."""

    def __init__(self, samples, unit="ms", scale=1e-3):
        if not samples:
            raise ValueError("no samples")
        self.samples = list(samples)
        self.unit, self.scale = unit, scale

    @property
    def median(self):
        return statistics.median(self.samples)

    def __str__(self):
        v = [s / self.scale for s in (self.median, min(self.samples), max(self.samples))]
        size = max(abs(x) for x in v)
        digits = 2 if size < 10 else 1 if size < 100 else 0
        return f"{v[0]:.{digits}f} {self.unit} ({v[1]:.{digits}f}–{v[2]:.{digits}f})"


def paired_difference(a, b):
    """Per-round a - b of two interleaved sides: what is left of a once b,
    taken beside it in the same round, is set off."""
    return [x - y for x, y in zip(a, b)]


def ratio(tavro, peer):
    """The ratio of two medians; below 1, Tavro is faster or smaller."""
    return f"{tavro.median / peer.median:.2f}" if tavro and peer and peer.median > 0 else "–"


def row(measure, tavro, peer=None, note=""):
    """One line of the benchmark's table, also added to $BENCH_ROWS."""
    count = len(tavro.samples) if isinstance(tavro, Figure) else ""
    cells = [measure, str(tavro), str(peer) if peer is not None else "–",
             ratio(tavro, peer) if isinstance(tavro, Figure) and isinstance(peer, Figure) else "–",
             str(count), note]
    print_table([cells])
    rows_file = os.environ.get("BENCH_ROWS")
    if rows_file:
        with open(rows_file, "a") as f:
            f.write("\t".join(c.replace("\t", " ") for c in cells) + "\n")


HEADINGS = ["measure", "Tavro", "peer", "ratio", "n", ""]
WIDTHS = [50, 24, 24, 6, 4, 0]


def print_table(rows, headings=False):
    lines = ([HEADINGS] if headings else []) + rows
    for cells in lines:
        text = "  ".join(c.ljust(w) if w else c for c, w in zip(cells, WIDTHS))
        print(text.rstrip(), flush=True)


def print_rows_file(path):
    """The table of every row in path (tools/bench.sh)."""
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    print_table(rows, headings=True)


if __name__ == "__main__":
    # python3 bench/harness.py table FILE: the collected table.
    if len(sys.argv) == 3 and sys.argv[1] == "table":
        print_rows_file(sys.argv[2])
    else:
        raise SystemExit("usage: harness.py table ROWS_FILE")
