#include "gui/tray/dbus/session_bus.hpp"

#include "gui/glib/gobject_ptr.hpp"

#include <gio/gio.h>

namespace tavro::gui::tray {

namespace {

// Where the attempt's answer lands. On the heap: a silent bus's attempt is
// left behind with its answer still to come.
struct Attempt {
    GDBusConnection* bus = nullptr;
    bool answered = false;
    bool out_of_time = false;
};

void on_connected(GObject*, GAsyncResult* result, gpointer data)
{
    auto* attempt = static_cast<Attempt*>(data);
    attempt->bus = g_bus_get_finish(result, nullptr);
    attempt->answered = true;
}

gboolean on_limit(gpointer data)
{
    static_cast<Attempt*>(data)->out_of_time = true;
    return G_SOURCE_REMOVE;
}

// GLib keeps its session bus connection only while somebody holds it; held
// here, it is the one that single instance, the tray icon and WebKit are given.
GDBusConnection* g_session_bus = nullptr;

} // namespace

SessionBus connect_session_bus(std::chrono::milliseconds limit)
{
    // On the default main context, where GLib's connection will report its
    // closing (and end the process, as the session bus's connection does
    // when the bus goes away); nothing else is attached to it yet.
    auto cancellable = glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    auto* attempt = new Attempt;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(), on_connected, attempt);
    guint timer = g_timeout_add(static_cast<guint>(limit.count()), on_limit, attempt);
    while (!attempt->answered && !attempt->out_of_time)
        g_main_context_iteration(nullptr, TRUE);

    SessionBus outcome = SessionBus::silent;
    if (attempt->answered) {
        g_source_remove(timer);
        g_session_bus = attempt->bus;
        outcome = g_session_bus != nullptr ? SessionBus::connected : SessionBus::refused;
        delete attempt;
    } else {
        // Cancelling ends the handshake that waits on the bus, and with it
        // GLib's half-made connection, which a later g_bus_get_sync would
        // otherwise wait on. Its answer still comes, on the main loop: the
        // attempt stays for it.
        g_cancellable_cancel(cancellable.get());
    }
    return outcome;
}

} // namespace tavro::gui::tray
