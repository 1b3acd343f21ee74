"""Another WebKitGTK program for the memory figures to be taken beside: a
small window (python3-gi, WebKit2 4.1, the library Tavro's tray uses)
showing a short page. It prints "loaded" once the page has loaded and ends
when its standard input closes.

    /usr/bin/python3 bench/webkit_window.py
"""

import sys

import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

PAGE = ("<!doctype html><html lang=nl><meta charset=utf-8><title>Notities</title>"
        "<style>body{font:14px sans-serif;margin:12px}li{padding:4px 0}</style>"
        "<h1>Notities</h1><input placeholder=Zoeken><ul>"
        + "".join(f"<li>Notitie {i}</li>" for i in range(1, 41)) + "</ul></html>")


def main():
    window = Gtk.Window(title="Another WebKit program")
    window.set_default_size(400, 300)
    view = WebKit2.WebView()
    window.add(view)

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            print("loaded", flush=True)
    view.connect("load-changed", on_load)
    view.load_html(PAGE, "about:blank")
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def on_input(_fd, _condition):
        if not sys.stdin.buffer.read1(4096):
            Gtk.main_quit()
            return False
        return True
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    Gtk.main()


if __name__ == "__main__":
    main()
