"""One private desktop's screen seen from outside, without starting a
process inside a timed span: a patch of its pixels, a left click where the
pointer is (XTest), and a window's map state and place (Xlib).

Asking X about one window by its id, rather than walking the tree with
xdotool or xwininfo, also keeps a window that goes meanwhile (a tooltip, a
frame) from failing the question: `xdotool search` ends with BadWindow and
prints nothing when any window on the display goes while it walks.

    screen = Screen(desktop.display)
    screen.viewable(window_id), screen.place(window_id), screen.digest(x, y)
"""

import ctypes
import hashlib

import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

PATCH = 32
IS_VIEWABLE = 2


class _WindowAttributes(ctypes.Structure):
    # XWindowAttributes from <X11/Xlib.h>, in its order.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Screen:
    def __init__(self, display):
        # GDK reads the pixels; it ignores X errors on connections it did
        # not open, so a window gone before a question below is just "no".
        self.display = Gdk.Display.open(display)
        if self.display is None:
            raise RuntimeError(f"cannot open {display}")
        self.root = self.display.get_default_screen().get_root_window()
        x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self._x11, self._xtst = x11, xtst
        self._xdisplay = x11.XOpenDisplay(display.encode())
        if not self._xdisplay:
            raise RuntimeError(f"cannot open {display}")
        self._xroot = x11.XDefaultRootWindow(self._xdisplay)

    def digest(self, x, y):
        """A digest of the PATCH x PATCH pixels at (x, y)."""
        pixbuf = Gdk.pixbuf_get_from_window(self.root, x, y, PATCH, PATCH)
        return hashlib.sha1(pixbuf.get_pixels()).digest() if pixbuf else None

    def click(self):
        """A left click where the pointer is."""
        for down in (True, False):
            self._xtst.XTestFakeButtonEvent(self._xdisplay, 1, down, 0)
        self._x11.XFlush(self._xdisplay)

    def _attributes(self, window):
        a = _WindowAttributes()
        return a if self._x11.XGetWindowAttributes(self._xdisplay, int(window), ctypes.byref(a)) else None

    def viewable(self, window):
        """Whether the window and all its ancestors are mapped."""
        a = self._attributes(window)
        return a is not None and a.map_state == IS_VIEWABLE

    def place(self, window):
        """(x, y, width, height) of the window on the screen, or None."""
        a = self._attributes(window)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if a is None or not self._x11.XTranslateCoordinates(self._xdisplay, int(window), self._xroot, 0, 0,
                                                            ctypes.byref(x), ctypes.byref(y), ctypes.byref(child)):
            return None
        return x.value, y.value, a.width, a.height
