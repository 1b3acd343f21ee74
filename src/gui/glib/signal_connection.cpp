/*
 * Each SignalConnection keeps a handler id and a weak reference to its instance. Moving transfers
 * both and empties the source. disconnect runs on destruction and before reassignment, and it acts
 * only while the instance lives and the handler is still connected.
 */
#include "gui/glib/signal_connection.hpp"

#include <utility>

namespace tavro::gui::glib {

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
{
    g_weak_ref_init(&instance_, instance);
    handler_ = g_signal_connect(instance, signal, callback, data);
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept
{
    // g_weak_ref_get returns a strong reference or null; it is dropped right after, only the
    // pointer being needed.
    gpointer instance = g_weak_ref_get(&other.instance_);
    g_weak_ref_init(&instance_, instance);
    if (instance)
        g_object_unref(instance);
    handler_ = std::exchange(other.handler_, 0);
    // Leaves other empty, so its destructor disconnects nothing.
    g_weak_ref_set(&other.instance_, nullptr);
}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept
{
    if (this != &other) {
        disconnect();
        gpointer instance = g_weak_ref_get(&other.instance_);
        g_weak_ref_set(&instance_, instance);
        if (instance)
            g_object_unref(instance);
        handler_ = std::exchange(other.handler_, 0);
        g_weak_ref_set(&other.instance_, nullptr);
    }
    return *this;
}

SignalConnection::~SignalConnection()
{
    disconnect();
    // A GWeakRef must be cleared before its memory goes.
    g_weak_ref_clear(&instance_);
}

void SignalConnection::disconnect() noexcept
{
    gulong handler = std::exchange(handler_, 0);
    gpointer instance = g_weak_ref_get(&instance_);
    // The handler may already have been disconnected elsewhere; disconnecting it again would be an
    // error.
    if (instance && handler != 0 && g_signal_handler_is_connected(instance, handler))
        g_signal_handler_disconnect(instance, handler);
    if (instance)
        g_object_unref(instance);
    g_weak_ref_set(&instance_, nullptr);
}

} // namespace tavro::gui::glib
