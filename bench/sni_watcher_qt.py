"""The tests' StatusNotifierWatcher double (tests/support/sni_watcher.py),
its properties also named when it is introspected.

Qt (KeePassXC's toolkit) reads the watcher's IsStatusNotifierHostRegistered
through an interface built from the introspection data; dbus-python leaves
properties out of that data, so Qt finds no such property, takes the D-Bus
tray for absent and falls back to an XEmbed icon. GTK and GDBus do not
introspect, so Tavro is served the same either way.

    /usr/bin/python3 bench/sni_watcher_qt.py
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))

import dbus.service  # noqa: E402
import sni_watcher  # noqa: E402

PROPERTIES = """    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
"""


class Watcher(sni_watcher.Watcher):
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        head = f'<interface name="{sni_watcher.WATCHER}">\n'
        return xml.replace(head, head + PROPERTIES, 1)


if __name__ == "__main__":
    sni_watcher.Watcher = Watcher
    sni_watcher.main()
