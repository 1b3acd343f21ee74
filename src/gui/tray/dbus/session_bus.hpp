#pragma once
// The session bus, connected once at start-up within a time limit. GLib's own
// g_bus_get_sync waits without end for a bus that takes the connection and
// never answers (a stopped daemon): its authentication has no time limit, and
// every user of the session bus in the process (single instance, the
// StatusNotifierItem, WebKit) would wait with it.

#include <chrono>

namespace tavro::gui::tray {

enum class SessionBus {
    connected, // kept: every later user of the session bus in the process gets this connection
    refused,   // no bus where GLib looks for one (nothing listens there, no address)
    silent,    // a bus took the connection and did not answer within the limit
};

// Connects to the session bus that GLib finds (DBUS_SESSION_BUS_ADDRESS, else
// its own fallbacks), handshake and registration included, and waits no
// longer than limit. A connection made is held for the rest of the process,
// so that GLib hands this one out and never makes a second; a silent bus is
// given up (its pending connection cancelled). Main thread, before anything
// else uses the bus.
SessionBus connect_session_bus(std::chrono::milliseconds limit);

} // namespace tavro::gui::tray
