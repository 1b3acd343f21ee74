"""What the tests of the window's placement compare against: where the
window belongs on the screen, from the work area, the frame and the anchor,
in physical pixels, and the window manager's states it asks for."""

import re


def work_area(desktop):
    """The root's _NET_WORKAREA (openbox: the screen less trayer's strut)."""
    m = re.search(r"_NET_WORKAREA\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", desktop.xprop_root())
    return tuple(int(v) for v in m.groups())


def _nearest_edge(area, px, py):
    x, y, w, h = area
    distances = [("top", py - y), ("bottom", y + h - py), ("left", px - x), ("right", x + w - px)]
    best, edge = float("inf"), "bottom"
    for name, d in distances:
        if d < best:
            best, edge = d, name
    return edge


def expected_frame(area, outer, icon=None, cursor=None):
    """The frame's top-left corner for an icon rectangle or a cursor point."""
    x0, y0, w0, h0 = area
    W, H = outer
    if icon:
        px, py = icon[0] + icon[2] / 2, icon[1] + icon[3] / 2
    else:
        px, py = cursor
    xmin, xmax, ymin, ymax = x0 + 8, x0 + w0 - W - 8, y0 + 8, y0 + h0 - H - 8
    edge = _nearest_edge(area, px, py)
    if edge in ("top", "bottom"):
        x = px - W / 2
        if icon:
            y = icon[1] + icon[3] + 8 if edge == "top" else icon[1] - H - 8
        else:
            y = ymin if edge == "top" else ymax
    else:
        y = py - H / 2
        if icon:
            x = icon[0] + icon[2] + 8 if edge == "left" else icon[0] - W - 8
        else:
            x = xmin if edge == "left" else xmax
    clamp = lambda v, lo, hi: lo if lo > hi else min(max(v, lo), hi)
    return round(clamp(x, xmin, xmax)), round(clamp(y, ymin, ymax))


def keeps_its_promises(state):
    """Above other windows and out of the taskbar and pager."""
    return all(atom in state["state"] for atom in
               ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"))
