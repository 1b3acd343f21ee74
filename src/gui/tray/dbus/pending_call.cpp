/*
 * Starts one asynchronous D-Bus method call and ties its answer to the PendingCall's life. The
 * callback moves into a heap Waiter that on_reply takes over and deletes. The PendingCall itself
 * keeps only the cancellable, which its destructor triggers.
 */
#include "gui/tray/dbus/pending_call.hpp"

namespace tavro::gui::tray {

namespace {

struct Waiter {
    PendingCall::Done done;
};

void on_reply(GObject* bus, GAsyncResult* result, gpointer data)
{
    // Taken into a unique_ptr at once, so the Waiter is deleted on every path, the cancelled
    // return included.
    std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // Cancelled: the owner is gone and with it whatever `done` refers to.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    // The reply's value is dropped: done learns only success (empty text) or the error message.
    waiter->done(error ? error->message : "");
}

} // namespace

PendingCall::PendingCall(GDBusConnection* bus, const MethodCall& call, GVariant* parameters, Done done)
    : cancellable_(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
    // A timeout of -1 asks for GDBus's default timeout, and a null reply type accepts a reply of
    // any type.
    g_dbus_connection_call(bus, call.destination, call.path, call.interface, call.method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_reply,
                           new Waiter{std::move(done)});
}

PendingCall::~PendingCall()
{
    g_cancellable_cancel(cancellable_.get());
}

} // namespace tavro::gui::tray
