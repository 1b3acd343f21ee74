/*
 * Follows whether a bus name has an owner for as long as a NameWatch lives. GLib's appeared
 * callback, which carries the owner's unique name, and its vanished callback reach the given
 * functions through a heap Relay. GLib frees that Relay through Relay::free once the watch is
 * removed.
 */
#include "gui/tray/dbus/name_watch.hpp"

namespace tavro::gui::tray {

struct NameWatch::Relay {
    bool live = true;
    Appeared appeared;
    Vanished vanished;

    static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data)
    {
        auto* relay = static_cast<Relay*>(data);
        if (relay->live) {
            // The owner's unique name is turned into a std::string for the Appeared signature, so
            // the callee keeps no pointer into GLib's data.
            relay->appeared(owner);
        }
    }
    static void on_vanished(GDBusConnection*, const gchar*, gpointer data)
    {
        auto* relay = static_cast<Relay*>(data);
        if (relay->live) {
            relay->vanished();
        }
    }
    static void free(gpointer data) { delete static_cast<Relay*>(data); }
};

NameWatch::NameWatch(GDBusConnection* bus, const std::string& name, Appeared appeared, Vanished vanished)
    : relay_(new Relay{true, std::move(appeared), std::move(vanished)}),
      id_(g_bus_watch_name_on_connection(bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, Relay::on_appeared,
                                         Relay::on_vanished, relay_, Relay::free))
{
}

NameWatch::~NameWatch()
{
    // Off before the unwatch, so a callback still queued for this id does nothing.
    relay_->live = false;
    g_bus_unwatch_name(id_); // frees the relay once GLib is done with it
}

} // namespace tavro::gui::tray
