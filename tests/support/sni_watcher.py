"""A StatusNotifierWatcher and host double on the session bus, for tests.

It owns org.kde.StatusNotifierWatcher, accepts RegisterStatusNotifierItem
(as a bus name or as an object path of the caller) and reports on standard
output, one JSON object a line:

    {"event": "ready"}
    {"event": "registered", "bus_name": ..., "path": ..., "sender": ...}
    {"event": "unregistered", "bus_name": ...}

It reads commands on standard input, one JSON object a line, each a method
call on the last registered item's object ("item") or its menu ("menu"):

    {"target": "item", "method": "Activate", "signature": "ii", "args": [10, 20]}
    {"target": "item", "method": "GetAll"}          (every property of the target)

"bus_name" and "path" in a command name the item's object instead of the
last registered item (for an item that has gone).

and answers each with {"reply": [...]} or {"error": "<D-Bus error name>: <text>"}.
Byte arrays come back as hexadecimal text.

    python3 sni_watcher.py [--reject]

--reject makes it refuse every registration with an error.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def plain(value):
    """D-Bus values as JSON values."""
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray, dbus.ByteArray)):
        return bytes(value).hex()
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return repr(value)


class Watcher(dbus.service.Object):
    def __init__(self, bus, reject):
        self.bus = bus
        self.reject = reject
        self.items = []  # (bus name, path)
        self.name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(bus, "/StatusNotifierWatcher")
        bus.add_signal_receiver(self._owner_changed, "NameOwnerChanged", "org.freedesktop.DBus",
                                "org.freedesktop.DBus", "/org/freedesktop/DBus")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if self.reject:
            raise dbus.exceptions.DBusException("refused by the test", name="org.kde.Test.Refused")
        # Hosts take an object path as the caller's own item, anything else
        # as a bus name whose item is at /StatusNotifierItem.
        if service.startswith("/"):
            bus_name, path = sender, service
        else:
            bus_name, path = service, "/StatusNotifierItem"
        self.items = [i for i in self.items if i[0] != bus_name] + [(str(bus_name), str(path))]
        emit({"event": "registered", "bus_name": bus_name, "path": path, "sender": sender})
        self.StatusNotifierItemRegistered(bus_name + path)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s"),
                "IsStatusNotifierHostRegistered": True,
                "ProtocolVersion": dbus.Int32(0)}

    def _owner_changed(self, name, old, new):
        if not new and any(name == n for n, _ in self.items):
            self.items = [i for i in self.items if i[0] != name]
            emit({"event": "unregistered", "bus_name": name})
            self.StatusNotifierItemUnregistered(name)

    # ---- the host's side: calls on the registered item

    def target(self, which, named=None):
        if named:
            bus_name, path = named
        elif self.items:
            bus_name, path = self.items[-1]
        else:
            raise RuntimeError("no item registered")
        if which == "item":
            return self.bus.get_object(bus_name, path, introspect=False), ITEM
        menu_path = self.bus.get_object(bus_name, path, introspect=False).Get(
            ITEM, "Menu", dbus_interface=PROPERTIES)
        return self.bus.get_object(bus_name, menu_path, introspect=False), MENU

    def run(self, command):
        named = (command["bus_name"], command["path"]) if "bus_name" in command else None
        obj, interface = self.target(command["target"], named)
        if command["method"] == "GetAll":
            return obj.GetAll(interface, dbus_interface=PROPERTIES, byte_arrays=True)
        method = obj.get_dbus_method(command["method"], interface)
        return method(*command.get("args", []), signature=command.get("signature", ""), byte_arrays=True)


def main():
    DBusGMainLoop(set_as_default=True)
    watcher = Watcher(dbus.SessionBus(), "--reject" in sys.argv[1:])
    loop = GLib.MainLoop()

    def on_input(fd, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            emit({"reply": plain(watcher.run(json.loads(line)))})
        except dbus.exceptions.DBusException as e:
            emit({"error": f"{e.get_dbus_name()}: {e.get_dbus_message()}"})
        except Exception as e:  # a broken command: say so, keep serving
            emit({"error": f"test: {e!r}"})
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    emit({"event": "ready"})
    loop.run()


if __name__ == "__main__":
    main()
