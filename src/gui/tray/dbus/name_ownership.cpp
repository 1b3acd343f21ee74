/*
 * Owns a well-known bus name for as long as a NameOwnership lives. GLib's acquired and lost
 * callbacks reach the owner's functions through a heap Relay. GLib gets the Relay as user data,
 * with Relay::free as its destroy notify, so GLib deletes it; the destructor only switches it off
 * and unowns the name.
 */
#include "gui/tray/dbus/name_ownership.hpp"

namespace tavro::gui::tray {

struct NameOwnership::Relay {
    bool live = true;
    Acquired acquired;
    Lost lost;

    static void on_acquired(GDBusConnection*, const gchar*, gpointer data)
    {
        auto* relay = static_cast<Relay*>(data);
        if (relay->live) {
            relay->acquired();
        }
    }
    static void on_lost(GDBusConnection*, const gchar*, gpointer data)
    {
        auto* relay = static_cast<Relay*>(data);
        if (relay->live) {
            relay->lost();
        }
    }
    static void free(gpointer data) { delete static_cast<Relay*>(data); }
};

// DO_NOT_QUEUE: if another connection already owns the name, this request is not queued behind it,
// and the lost callback is called instead.
NameOwnership::NameOwnership(GDBusConnection* bus, const std::string& name, Acquired acquired, Lost lost)
    : relay_(new Relay{true, std::move(acquired), std::move(lost)}),
      id_(g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                       Relay::on_acquired, Relay::on_lost, relay_, Relay::free))
{
}

NameOwnership::~NameOwnership()
{
    // Switched off before the unown, so a callback GLib still dispatches for this id reaches the
    // owner's functions no more.
    relay_->live = false;
    g_bus_unown_name(id_); // frees the relay once GLib is done with it
}

} // namespace tavro::gui::tray
