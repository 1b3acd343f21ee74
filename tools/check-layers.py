#!/usr/bin/env python3
"""Fails when a source includes a folder on its own floor or above.

Every folder under src/ sits on one floor below. A file may include from its
own folder and from folders on lower floors; folders that share a floor do not
include each other, so that each floor can be read, built and tested with only
the floors below it. A new folder fails the check until it is given a floor
here. The README's layout paragraph draws this same table: the check also fails
when that drawing and this table disagree.

  tools/check-layers.py           check src/ and the README
  tools/check-layers.py --draw    print the drawing for the README
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Low to high: (folders on that floor, what the floor is).
FLOORS = [
    (["lazy"], "libcrypto, ICU, libidn2, libcurl, libX11, opened on first use"),
    (["common"], "results, text, secrets, JSON, Base64, a lock that remembers a fault, the facts CMake writes"),
    (["url", "platform", "wire"], "the URL parser; every call into the system; the SSH wire format"),
    (["config", "clipboard", "passgen"], "settings; the clipboard service; passwords"),
    (["identity"], "key files, the agent client, Ed25519, SSHSIG, the configured identity"),
    (["api"], "nonce, signed calls and the vault's commands"),
    (["cli", "pagecommands"], "the command line; the tray application's state and page commands"),
    (["gui/glib", "gui/placement", "gui/pagefiles"], "GObject ownership; pixels and placement; the page files"),
    (["gui/testing", "gui/tray/dbus", "gui/tray/screen"], "test hooks; D-Bus plumbing; monitors and pointer"),
    (["gui/setup"], "what the shell is told at start-up; the tray-view interface"),
    (["gui/tray/icon", "gui/tray/window", "gui/view"], "tray icons and menu; the window; libtavro-view.so"),
    (["gui/tray/application"], "libtavro-tray.so's GTK application and entry"),
    (["."], "main.cpp and entry.cpp: the face chooser"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".in"}
README_START = "<!-- floors: drawn by tools/check-layers.py --draw -->"
README_END = "<!-- end of floors -->"


def floor_of_folder():
    floors = {}
    for level, (folders, _) in enumerate(FLOORS):
        for folder in folders:
            floors[folder] = level
    return floors


def folder_of(path):
    """The folder a src/-relative path lives in; "." for src/ itself."""
    parent = pathlib.PurePosixPath(path).parent
    return str(parent) if str(parent) != "" else "."


def violations():
    floors = floor_of_folder()
    src = ROOT / "src"
    problems = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        own_path = file.relative_to(src).as_posix()
        own = folder_of(own_path)
        if own not in floors:
            problems.append(f"src/{own_path}: folder '{own}' has no floor")
            continue
        for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
            target = folder_of(included)
            if target == own:
                continue
            if target not in floors:
                problems.append(f"src/{own_path}: includes {included}, from folder '{target}' that has no floor")
            elif floors[target] >= floors[own]:
                where = "its own floor" if floors[target] == floors[own] else "a higher floor"
                problems.append(f"src/{own_path}: includes {included}, from {where}")
    return problems


def shown(folder):
    return "src" if folder == "." else folder


def drawing():
    width = max(len(", ".join(shown(f) for f in folders)) for folders, _ in FLOORS)
    lines = ["```"]
    for folders, what in reversed(FLOORS):
        lines.append(f"{', '.join(shown(f) for f in folders):<{width}}  {what}")
    lines.append("```")
    return "\n".join(lines)


def readme_problem():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    start, end = text.find(README_START), text.find(README_END)
    if start < 0 or end < start:
        return "README.md: the floors drawing is missing"
    drawn = text[start + len(README_START):end].strip()
    if drawn != drawing():
        return "README.md: the floors drawing differs from tools/check-layers.py (run it with --draw)"
    return None


def main():
    if sys.argv[1:] == ["--draw"]:
        print(drawing())
        return 0
    problems = violations()
    readme = readme_problem()
    if readme:
        problems.append(readme)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layers: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print("layers: every include goes to a lower floor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
