/*
 * Wraps one g_signal_connect. The instance is retained alongside the handler id. A move hands both
 * over and zeroes the source's id, and disconnect clears both, so it may run again.
 */
#include "gui/tray/signal_connection.hpp"

#include <utility>

namespace tavro::gui::tray {

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
    : instance_(GObjectPtr<GObject>::retain(G_OBJECT(instance))),
      handler_(g_signal_connect(instance, signal, callback, data))
{
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept
    : instance_(std::move(other.instance_)), handler_(std::exchange(other.handler_, 0))
{
}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept
{
    if (this != &other) {
        // The connection held so far is dropped first, so assigning over a live one leaves no
        // handler behind.
        disconnect();
        instance_ = std::move(other.instance_);
        handler_ = std::exchange(other.handler_, 0);
    }
    return *this;
}

void SignalConnection::disconnect()
{
    // A default or moved-from object has no instance and id 0, so nothing is disconnected.
    if (instance_ && handler_ != 0) {
        g_signal_handler_disconnect(instance_.get(), handler_);
    }
    handler_ = 0;
    instance_.reset();
}

} // namespace tavro::gui::tray
