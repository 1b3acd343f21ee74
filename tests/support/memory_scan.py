"""Counts the copies of a secret in another process's memory: every readable
mapping of /proc/PID/mem (heap, every thread's stack whole, the dead part
below its stack pointer included, libraries' data), freed blocks included.
The caller needs root: the application makes itself non-dumpable, which
closes /proc/PID/mem even to its own user (the test command runs as root)."""

import re

# Reservations that hold no program data (sanitizer shadow, the engine's
# gigacage) span gigabytes; they are passed over.
LARGEST_SCANNED_MAPPING = 1 << 30
CHUNK = 1 << 22
# A piece this long of a test secret is found nowhere else by chance; one
# starts every few bytes of the secret.
PIECE = 12
PIECE_STEP = 4


def readable_mappings(pid):
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+)", line)
            start, end, perms = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
            if perms[0] != "r" or end - start > LARGEST_SCANNED_MAPPING:
                continue
            if line.rstrip().endswith(("[vvar]", "[vsyscall]")):
                continue
            yield start, end


def count_in_process(pid, needles):
    """How often each of needles (bytes) occurs in the process's memory."""
    counts = {needle: 0 for needle in needles}
    overlap = max(len(n) for n in needles) - 1
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for start, end in readable_mappings(pid):
            tail = b""
            at = start
            while at < end:
                size = min(CHUNK, end - at)
                try:
                    mem.seek(at)
                    block = mem.read(size)
                except OSError:
                    break
                if not block:
                    break
                window = tail + block
                for needle in needles:
                    counts[needle] += window.count(needle)
                # Only a match that crosses the chunk's end may start in the tail.
                tail = window[-overlap:] if overlap else b""
                at += len(block)
    return counts


def pieces(secret):
    """Runs of PIECE bytes of secret, one every PIECE_STEP bytes and the last:
    a copy cut short, or partly overwritten by a later call, holds one of
    them whole as long as PIECE + PIECE_STEP - 1 of its bytes are left."""
    starts = {*range(0, len(secret) - PIECE + 1, PIECE_STEP), len(secret) - PIECE}
    return sorted(secret[i:i + PIECE] for i in starts)
