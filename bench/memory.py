"""The memory of a process tree, three ways (all in KiB):

  private    Private_Clean + Private_Dirty summed over the processes: pages
             that one process alone maps. A page that two processes of the
             same tree share (the web process and the UI process both map
             libwebkit2gtk) is private to neither and so missing here.
  pss        the proportional set size summed over the processes: every
             mapped page split evenly among all its sharers, inside the tree
             and outside it.
  tree       the pages that only this tree maps, whichever of its processes
             map them: what would be given back if the whole tree ended.
             Counted from the physical page frames: a frame belongs to the
             tree alone when the kernel's count of its mappings
             (/proc/kpagecount) equals the number of times the tree maps it
             (each process's /proc/PID/pagemap). Both files show frame
             numbers to root only, which the benchmarks run as.

    from memory import tree_memory
    m = tree_memory(process_tree(pid))    # {"private": KiB, "pss": KiB, "tree": KiB, ...}
    m = private_memory(process_tree(pid)) # {"private": KiB, "processes": {...}}, quicker
"""

import collections
import os
import re
import struct

from desktop import process_name

PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1
# Read a mapping's pagemap this many entries at a time; a run of entries
# that are all zero (nothing mapped there yet) is skipped by one comparison,
# which keeps WebKit's address-space reservations of many GiB cheap.
CHUNK = 8192
ZEROS = bytes(8 * CHUNK)

_SMAPS_HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) ")
_ROLLUP_FIELD = re.compile(r"^(Pss|Private_Clean|Private_Dirty):\s+(\d+) kB", re.M)


def _rollup(pid):
    """{"Pss": KiB, "Private_Clean": KiB, "Private_Dirty": KiB}, or None when
    the process has gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return {k: int(v) for k, v in _ROLLUP_FIELD.findall(f.read())}
    except (OSError, ValueError):
        return None


def _resident_ranges(pid):
    """The address ranges of the process's mappings that hold any resident
    page (from smaps: the others need no pagemap walk)."""
    ranges, current = [], None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                m = _SMAPS_HEADER.match(line)
                if m:
                    current = (int(m.group(1), 16), int(m.group(2), 16))
                elif line.startswith("Rss:") and current and int(line.split()[1]) > 0:
                    ranges.append(current)
    except OSError:
        pass
    return ranges


def _frames(pid, counts):
    """Adds each present page's frame number of the process to counts, once
    per mapping of it."""
    ranges = _resident_ranges(pid)
    try:
        fd = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
    except OSError:
        return
    try:
        for start, end in ranges:
            page, last = start // PAGE, end // PAGE
            while page < last:
                n = min(CHUNK, last - page)
                data = os.pread(fd, 8 * n, 8 * page)
                page += n
                if data == ZEROS[:len(data)]:
                    continue
                for entry in struct.unpack(f"<{len(data) // 8}Q", data):
                    if entry & PRESENT:
                        counts[entry & FRAME_MASK] += 1
    except OSError:
        pass  # the process ended during the walk
    finally:
        os.close(fd)


def _only_here(counts):
    """How many of the frames are mapped nowhere but where counts saw them."""
    if counts and max(counts) == 0:
        # Without CAP_SYS_ADMIN the kernel shows every frame number as 0.
        raise PermissionError("frame numbers need root: run the benchmark as root")
    only = 0
    fd = os.open("/proc/kpagecount", os.O_RDONLY)
    try:
        for frame, here in counts.items():
            # The kernel's count of a page in a large folio may be the
            # folio's average; such a page counts as the tree's own only when
            # that average matches, the rare uneven case being left out.
            count = os.pread(fd, 8, 8 * frame)
            # A device's memory mapped into a process lies past the last
            # page of RAM, where the file ends: no page of the tree's.
            only += len(count) == 8 and struct.unpack("<Q", count)[0] == here
    finally:
        os.close(fd)
    return only


def private_memory(pids):
    """The private memory alone, which takes no walk of the page tables:
    {"private": KiB, "processes": {"name[pid]": private KiB}}."""
    processes = {}
    for pid in pids:
        r = _rollup(pid)
        if r is not None:
            processes[f"{process_name(pid)}[{pid}]"] = r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)
    return {"private": sum(processes.values()), "processes": processes}


def tree_memory(pids):
    """The tree's memory: {"private", "pss", "tree"} in KiB and "processes",
    {"name[pid]": (private KiB, pss KiB)} for each process that was still
    there."""
    processes, private, pss = {}, 0, 0
    counts = collections.Counter()
    for pid in pids:
        r = _rollup(pid)
        if r is None:
            continue
        mine = r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)
        private += mine
        pss += r.get("Pss", 0)
        processes[f"{process_name(pid)}[{pid}]"] = (mine, r.get("Pss", 0))
        _frames(pid, counts)
    tree = _only_here(counts) * PAGE // 1024
    return {"private": private, "pss": pss, "tree": tree, "processes": processes}


def other_webkit_processes(ours):
    """WebKit web processes on the machine outside the pids in ours: library
    pages that they map too are shared, not the tree's own."""
    return sum(1 for entry in os.listdir("/proc")
               if entry.isdigit() and int(entry) not in ours and process_name(entry) == "WebKitWebProces")
